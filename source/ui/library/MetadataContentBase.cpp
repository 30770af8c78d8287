#include "ui/library/MetadataContentBase.h"

#include "device/instances/DeviceListing.h"
#include "library/PresetList.h"
#include "library/SongManager.h"
#include "library/SongEntryContext.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"

namespace
{
    const juce::String logSource ("MetadataContentBase");

    juce::ValueTree findPresetInLibrary (const juce::ValueTree& deviceTree, const juce::Uuid& uuid)
    {
        PresetLibrary library;
        library.attachExisting (deviceTree);

        for (const auto& list : library.getTree())
            if (auto found = PresetList (list).findByUuid (uuid); found.isValid())
                return found;

        return {};
    }
}

MetadataContentBase::MetadataContentBase (std::function<void()> closeFunction, juce::ValueTree descriptor,
                                          juce::ValueTree application, juce::ValueTree device, bool workOnCopy)
    : DarkSolvaneDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device))
{
    const auto black = juce::Colours::black;
    const auto grey = juce::Colour (0xff555555);
    const auto normal = makeCloseIcon (black.withAlpha ((juce::uint8) 0x80));
    const auto over = makeCloseIcon (grey.withAlpha ((juce::uint8) 0x4c));
    const auto down = makeCloseIcon (grey.withAlpha ((juce::uint8) 0x40));
    const auto disabled = makeCloseIcon (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x80));
    closeButton.setImages (normal.get(), over.get(), down.get(), disabled.get());
    closeButton.setEdgeIndent (0);
    closeButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    juce::ValueTree itemTree;

    if (viewProperties.isPresetReference())
    {
        transfer = std::make_shared<DeviceMediaTransfer>();
        transfer->initialise (applicationTree, deviceTree);
        presetLocations.attachExisting (applicationTree);
        presetLibrary.attachExisting (deviceTree);
        listenedLocations = presetLocations.getTree();

        if (auto found = findPresetInLibrary (deviceTree, entryUuid); found.isValid())
        {
            itemTree = workOnCopy ? found.createCopy() : found;
            presetEntry.attachExisting (itemTree);
        }
    }
    else if (viewProperties.isSongReference())
    {
        SongManager::bindViewModel (songState, applicationTree, deviceTree);
        songLocations.attachExisting (applicationTree);
        songLibrary.attachExisting (deviceTree);
        listenedLocations = songLocations.getTree();

        if (auto found = songLibrary.findByUuid (entryUuid); found.isValid())
        {
            itemTree = workOnCopy ? found.createCopy() : found;
            songEntry.attachExisting (itemTree);
        }
    }

    entry = std::make_unique<MediaEntry> (itemTree);
    listenedEntry = itemTree;
    listenedComm = commProperties.getTree();

    for (auto* tree : { &listenedLocations, &listenedEntry, &listenedComm })
        tree->addListener (this);
}

MetadataContentBase::~MetadataContentBase()
{
    for (auto* tree : { &listenedLocations, &listenedEntry, &listenedComm })
        tree->removeListener (this);
}

bool MetadataContentBase::isSong() const
{
    return entry->getTree().hasType (SongEntry::Ids::treeType);
}

bool MetadataContentBase::hasLocalFile() const
{
    return getLocations().hasLocalFile (getEntryUuid());
}

bool MetadataContentBase::isEditable() const
{
    return hasLocalFile() && ! entry->isReadOnly() && ! entry->isFactory();
}

MetadataContentBase::Availability MetadataContentBase::getAvailability() const
{
    // The locations of the other kind are unbound for this item; rate against our own kind's tree.
    const MediaLocations locations (isSong() ? MediaLocations::Ids::SongLocations : MediaLocations::Ids::PresetLocations,
                                    applicationTree);
    auto availability = Availability::from (locations.getAvailability (commProperties.getTree(), (int) appProperties.getCommType(),
                                                                       entry->getTree()));

    if (entry->isFactory() && availability.state == 3)
        availability = { 4, 6 };

    return availability;
}

std::unique_ptr<juce::Drawable> MetadataContentBase::makeCloseIcon (juce::Colour circleColour)
{
    auto icon = Pictures::createDrawable (LibraryPictures::closeCircle);

    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, circleColour);

    return icon;
}

void MetadataContentBase::openEntryView (const juce::String& viewName)
{
    navigateTo (SongEntryContext::makeViewTree (viewName, getEntryUuid(), getEntryTreeHandle(), SolvaneViewProperties::goBackOnce));
}

void MetadataContentBase::closeDialog()
{
    closeContent();
}

//==================================================================================================
juce::ValueTree MetadataContentBase::makeUsbMessageRequest()
{
    SolvaneViewProperties request (ViewNames::messageDialog, true);
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);

    MessageDialogProperties message;
    message.attachOrCreate (request.getTree());
    message.setCustomHeader ("Please connect via USB");
    message.setMessage ("Please connect via USB to transfer this content, making sure to disconnect Bluetooth first.");
    return request.getTree();
}

juce::ValueTree MetadataContentBase::makeErrorMessageRequest (const juce::String& text)
{
    SolvaneViewProperties request (ViewNames::messageDialog, true);
    request.setNavigateOut (SolvaneViewProperties::goBackOnce);

    MessageDialogProperties message;
    message.attachOrCreate (request.getTree());
    message.setDialogType (MessageDialogProperties::error);
    message.setMessage (text);
    return request.getTree();
}

juce::File MetadataContentBase::movePresetIntoLibrary (const juce::File& copiedFile, int mode)
{
    const auto fileName = copiedFile.getFileName();

    if (! DeviceListing::isSinglePathComponent (fileName) || ! copiedFile.existsAsFile())
    {
        VeltLogger::log (logSource, "The copied preset \"" + copiedFile.getFullPathName() + "\" is no single file to move");
        return {};
    }

    const auto folder = Pathfinder::getModePresetsFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), mode, true);
    const auto destination = folder.getChildFile (fileName);

    // Copied beside the target and renamed over it, so an existing file is never lost first.
    juce::TemporaryFile replacement (destination);

    if (folder.createDirectory().failed() || ! copiedFile.copyFileTo (replacement.getFile())
        || ! replacement.overwriteTargetFileWithTemporary())
    {
        VeltLogger::log (logSource, "Moving the copied preset into " + destination.getFullPathName() + " failed");
        return {};
    }

    copiedFile.deleteFile();
    return destination;
}

//==================================================================================================
namespace
{
    struct PresetAction
    {
        std::shared_ptr<DeviceMediaTransfer> transfer;
        int mode = 0;
        juce::ValueTree applicationTree, deviceTree, presetTree;
        juce::String serialNumber, fileName;
        MetadataContentBase::PresetActionCallbacks callbacks;

        void call (const std::function<void()>& f) const    { if (f) f(); }
        void navigate (juce::ValueTree request) const       { if (callbacks.navigate) callbacks.navigate (std::move (request)); }

        void send() const
        {
            call (callbacks.onTransferStarted);
            auto finished = callbacks.onTransferFinished;
            transfer->sendPresetToDevice (mode, presetTree, serialNumber, {},
                                          [keep = transfer, finished] (const juce::Result&) { if (finished) finished(); });
        }

        void askForVersion() const
        {
            // The dialog copies both while it is built, inside navigate.
            const std::function<void()> sendApp = [action = *this] { action.send(); };
            const std::function<void()> loadDevice = [action = *this]
            {
                KiruDeviceProperties device;
                device.attachExisting (action.deviceTree);
                device.loadPresetToSlot (action.mode, PresetEntry (action.presetTree).getName(), action.fileName);
                action.call (action.callbacks.onDone);
            };
            navigate (makeOkCancelRequest ("Select Preset Version", "There are two versions. Please select which version to use.",
                                           "Kiru", &loadDevice, "App", &sendApp,
                                           SolvaneViewProperties::dontGoBack, SolvaneViewProperties::goBackTwice));
        }

        void copyFromDevice() const
        {
            MediaLocations locations (MediaLocations::Ids::PresetLocations, applicationTree);
            const auto deviceUrl = locations.getDeviceUrl (PresetEntry (presetTree).getUuid(), serialNumber).toString (false);

            transfer->copyPresetFromDevice (mode, presetTree, true, callbacks.onTransferStarted,
                                            [action = *this, deviceUrl] (const juce::Result& result)
                                            {
                                                action.completeCopy (result, deviceUrl);
                                            });
        }

        void copyFailed (const juce::String& deviceUrl, const juce::File& target) const
        {
            VeltLogger::log (logSource, "Copying the kiru preset " + deviceUrl + " into the local temp file "
                                            + target.getFullPathName() + " failed!");
            call (callbacks.onTransferFinished);
            navigate (MetadataContentBase::makeErrorMessageRequest ("Copying " + PresetEntry (presetTree).getName() + " from Kiru failed."));
        }

        void completeCopy (const juce::Result& result, const juce::String& deviceUrl) const
        {
            // The transfer checked the received file: it exists and parses as this very preset.
            const auto copied = transfer->getTemporaryTarget();

            if (result.failed() || ! copied.existsAsFile())
                return copyFailed (deviceUrl, copied);

            const PresetEntry received (MediaEntry::parseFileText (copied.loadFileAsString()));

            CommProperties comm;
            comm.attachExisting (deviceTree);
            KiruAppProperties app;
            app.attachExisting (applicationTree);

            if (received.hasSampledSounds() && ! comm.isUsbConnection (app.getCommType()))
            {
                call (callbacks.onTransferFinished);
                navigate (MetadataContentBase::makeUsbMessageRequest());
                return;
            }

            const auto moved = MetadataContentBase::movePresetIntoLibrary (copied, mode);

            if (moved == juce::File())
                return copyFailed (deviceUrl, copied);

            // The copy is known at once, so the pages mark it local without waiting for a scan.
            MediaLocations locations (MediaLocations::Ids::PresetLocations, applicationTree);
            locations.addUrl (received.getUuid(), juce::URL (moved), MediaLocations::computeCrc (juce::URL (moved)));

            if (! received.hasSampledSounds())
                return call (callbacks.onTransferFinished);

            PresetEntry reloaded { KiruMode::ModeId (mode) };

            if (reloaded.load (moved).failed())
                return call (callbacks.onTransferFinished);

            auto finished = callbacks.onTransferFinished;
            transfer->copySamplesFromDevice (reloaded.getTree(), {},
                                             [keep = transfer, finished] (const juce::Result&) { if (finished) finished(); });
        }
    };
}

void MetadataContentBase::performPresetAction (bool useDetail, std::shared_ptr<DeviceMediaTransfer> transfer, int mode,
                                               const juce::Uuid& presetUuid, juce::ValueTree application,
                                               juce::ValueTree device, Availability availability,
                                               PresetActionCallbacks callbacks)
{
    PresetAction action;
    action.transfer = std::move (transfer);
    action.mode = mode;
    action.applicationTree = application;
    action.deviceTree = device;
    action.presetTree = findPresetInLibrary (device, presetUuid);
    action.callbacks = std::move (callbacks);

    CommProperties comm;
    comm.attachExisting (device);
    action.serialNumber = comm.getHardwareSerialNumber();

    const MediaLocations locations (MediaLocations::Ids::PresetLocations, application);
    action.fileName = locations.getFileName (presetUuid, action.serialNumber);

    switch (useDetail ? availability.detail : availability.state)
    {
        case 1:
            action.navigate (makeUsbMessageRequest());
            break;

        case 3:
            action.askForVersion();
            break;

        case 4:
        {
            const PresetEntry preset (action.presetTree);
            const bool local = locations.hasLocalFile (presetUuid);
            const bool onDevice = locations.isOnDevice (presetUuid, action.serialNumber);

            if (preset.isFactory() || (local && ! onDevice) || locations.isDeviceCopyInSync (presetUuid, action.serialNumber))
                action.send();
            else
                action.askForVersion();
            break;
        }

        case 5:
            action.copyFromDevice();
            break;

        case 6:
        {
            KiruDeviceProperties deviceProperties;
            deviceProperties.attachExisting (device);
            deviceProperties.loadPresetEntryToSlot (mode, action.presetTree, action.fileName);
            action.call (action.callbacks.onDone);
            break;
        }

        default:
            break;
    }
}
