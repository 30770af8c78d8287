/*
 * Holds what the metadata dialogs share: finding the item, rating where it is available, wording
 * results, and moving presets between app and device. A dialog binds to its song or preset when it
 * is built. A preset action is gathered into one value, PresetAction, whose copies travel inside
 * the transfer callbacks, so a transfer can finish after its dialog has closed. It reaches the
 * screen only through PresetActionCallbacks, in a fixed order: transfer started, transfer
 * finished, then the message with the outcome.
 */
#include "ui/library/MetadataContentBase.h"

#include "device/KiruFileRequest.h"
#include "device/instances/DeviceListing.h"
#include "comm/Crc16.h"
#include "filenames/MediaFileNames.h"
#include "library/PresetList.h"
#include "library/SongManager.h"
#include "library/SongEntryContext.h"
#include "shell/FileReplacement.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"

#include <array>
#include <cstring>

namespace
{
    const juce::String logSource ("MetadataContentBase");

    // Goes through the lists in the library tree in turn and stops at the first match. The result
    // is an invalid tree when no list knows the Uuid, which callers have to expect.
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
    // The button makes its own copies of the drawables, so the icons may go when the constructor
    // ends.
    closeButton.setImages (normal.get(), over.get(), down.get(), disabled.get());
    closeButton.setEdgeIndent (0);

    juce::ValueTree itemTree;

    // Only the wrappers of the item's own kind are bound, and the preset transfer exists only for
    // a preset. Code that runs for both kinds has to ask which one it has before it uses them.
    if (viewProperties.isPresetReference())
    {
        transfer = std::make_shared<DeviceMediaTransfer>();
        transfer->initialise (applicationTree, deviceTree);
        presetLocations.attachExisting (applicationTree);
        presetLibrary.attachExisting (deviceTree);
        listenedLocations = presetLocations.getTree();

        if (auto found = findPresetInLibrary (deviceTree, entryUuid); found.isValid())
        {
            // A ValueTree is a handle to shared data: without the copy, a change made through the
            // entry is at once a change in the library. With it, the library keeps its state until
            // the edited copy is stored.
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

    // Made even when the item was not found. The entry then wraps an invalid tree, so the pointer
    // can be used without a null check.
    entry = std::make_unique<MediaEntry> (itemTree);
    // JUCE keeps listeners with the ValueTree object they were added to, not with the data behind
    // it. The three trees are therefore members: a temporary handle would take its listener with
    // it, and the destructor has to remove the listener from these same objects.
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
    // An item that was not found has no type, so it counts as no song and is treated as a preset
    // from here on.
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

    // A factory preset has no user version to choose, so the version question of state 3 is
    // replaced. In performPresetAction state 4 then sends the preset, and detail 6 loads it into
    // the slot.
    if (entry->isFactory() && availability.state == 3)
        availability = { 4, 6 };

    return availability;
}

std::unique_ptr<juce::Drawable> MetadataContentBase::makeCloseIcon (juce::Colour circleColour)
{
    auto icon = Pictures::createDrawable (LibraryPictures::closeCircle);

    // Recolours only what is exactly black in the picture, so the circle has to be drawn in black
    // for the button states to differ.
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

    // The message is attached to the request's own tree, so the one tree returned carries both the
    // view to open and its text. Nothing is shown until the caller navigates to it.
    MessageDialogProperties message;
    message.attachOrCreate (request.getTree());
    message.setCustomHeader ("Please connect via USB");
    message.setMessage ("Please connect via USB to transfer this content, making sure to disconnect Bluetooth first.");
    return request.getTree();
}

juce::ValueTree MetadataContentBase::makeErrorMessageRequest (const juce::String& text)
{
    return MessageDialogProperties::makeErrorRequest (text);
}

void MetadataContentBase::endOverlayWork (SolvaneDialogContent* content, const juce::Result& result, const juce::String& failurePrefix,
                                          const juce::String& successLine)
{
    // Work can end after its dialog has gone; a null content means there is nobody left to tell,
    // and the result is dropped.
    if (content == nullptr)
        return;

    if (result.wasOk())
    {
        // The overlay goes back two levels: the dialog closes with it, and the line comes over the
        // view under them.
        juce::Component::SafePointer<ViewController> controller (content->findParentComponentOfClass<ViewController>());
        content->closeViewAsync (ViewNames::progressDialog);

        if (successLine.isNotEmpty())
        {
            VeltLogger::log (logSource, successLine);
            navigateWhenNoProgressIsOnTop (controller.getComponent(), makeMessageRequest (successLine));
        }

        return;
    }

    // On a failure only the overlay goes. The dialog stays under the error message, so the user
    // can try again from there.
    content->goBackFromOverlay (ViewNames::progressDialog);
    content->navigateTo (makeErrorMessageRequest (failurePrefix + result.getErrorMessage()));
}

juce::ValueTree MetadataContentBase::makeMessageRequest (const juce::String& text)
{
    return MessageDialogProperties::makeRequest (text);
}

juce::String MetadataContentBase::describeFailure (const juce::String& action, const juce::Result& result)
{
    // For the action "Sending Bells to Kiru" and the reason "no reply" this gives "Sending Bells
    // to Kiru failed: no reply." A reason that already ends in a full stop gets no second one, and
    // without a reason the sentence ends after "failed".
    const auto reason = result.getErrorMessage().trim();
    return action + " failed" + (reason.isEmpty() ? juce::String (".") : ": " + reason + (reason.endsWithChar ('.') ? "" : "."));
}

juce::Result MetadataContentBase::saveFailure (const juce::File& file, const juce::Result& saved)
{
    // MediaEntry names the file and then the reason; the user gets the file and the reason alone.
    const auto message = saved.getErrorMessage();
    // From "... to disk. Access denied" only "Access denied" is left. A message without that
    // phrase is used whole.
    auto reason = message.contains ("to disk.") ? message.fromFirstOccurrenceOf ("to disk.", false, false).trim() : message.trim();

    if (reason.isEmpty() && file.isDirectory())
        reason = "a folder of that name is in its place";

    // The result is a failure whatever was passed in, so this is only for a save that did fail.
    return juce::Result::fail (file.getFullPathName() + " could not be written" + (reason.isEmpty() ? juce::String() : ": " + reason));
}

juce::String MetadataContentBase::describeSaveFailure (const juce::String& action, const juce::File& file, const juce::Result& saved)
{
    return describeFailure (action, saveFailure (file, saved));
}

void MetadataContentBase::duplicateSongAndTell (SolvaneDialogContent& from, const SongLibrary& library, const juce::ValueTree& song)
{
    const auto name = SongEntry (song).getName();
    // Asked for before the song is duplicated: afterwards the name is taken by the copy, and the
    // same call would answer with the next free one.
    const auto copyName = library.uniqueSongName (name);
    juce::File copy;
    const auto duplicated = library.duplicateSong (song, &copy);

    if (duplicated.failed())
        VeltLogger::log (logSource, "Duplicating the song " + name + " failed: " + duplicated.getErrorMessage());

    // The controller is taken before closeToPage, which removes the dialog that leads to it. The
    // message then opens over the page.
    const juce::Component::SafePointer<ViewController> controller (from.findParentComponentOfClass<ViewController>());
    from.closeToPage();

    if (controller == nullptr)
        return;

    const auto action = "Duplicating " + name;
    // The file is still empty when the duplication failed before it had a target. The message
    // names a file only when there is one, and otherwise gives just the reason.
    controller->navigateTo (duplicated.wasOk()
                                ? makeMessageRequest (name + " is duplicated as " + copyName + " in " + copy.getParentDirectory().getFullPathName() + ".")
                                : makeErrorMessageRequest (copy != juce::File() ? describeSaveFailure (action, copy, duplicated)
                                                                                : describeFailure (action, duplicated)));
}

juce::File MetadataContentBase::movePresetIntoLibrary (const juce::File& copiedFile, int mode)
{
    const auto fileName = copiedFile.getFileName();

    // The name becomes part of the destination path, and getChildFile would follow separators or
    // ".." in it out of the presets folder. Each refusal returns an empty File, which is how
    // callers recognise a failure.
    if (! DeviceListing::isSinglePathComponent (fileName) || ! copiedFile.existsAsFile())
    {
        VeltLogger::log (logSource, "The copied preset \"" + copiedFile.getFullPathName() + "\" is no single file to move");
        return {};
    }

    const auto folder = Pathfinder::getModePresetsFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), mode, true);
    const auto destination = folder.getChildFile (fileName);

    // Copied beside the target and renamed over it only when whole, so an existing file is never
    // lost first, and the copy from the device stays where it was when the move fails.
    auto copied = folder.createDirectory();

    if (copied.wasOk())
        copied = FileReplacement::copyFile (copiedFile, destination);

    if (copied.failed())
    {
        VeltLogger::log (logSource, "Moving the copied preset into " + destination.getFullPathName() + " failed: "
                                        + copied.getErrorMessage());
        return {};
    }

    // Deleted only now that the copy is complete; both failure paths above leave the source in
    // place.
    copiedFile.deleteFile();
    return destination;
}

//==================================================================================================
namespace
{
    // One preset operation with all it needs, copied into each callback it hands out. The copies
    // share the transfer, which the shared_ptr keeps alive, and the trees, which are handles to
    // the same data. None of them points to the dialog, so a callback can run after that has been
    // destroyed.
    struct PresetAction
    {
        std::shared_ptr<DeviceMediaTransfer> transfer;
        int mode = 0;
        juce::ValueTree applicationTree, deviceTree, presetTree;
        juce::String serialNumber, fileName;
        MetadataContentBase::PresetActionCallbacks callbacks;

        // Callbacks may be left empty: a caller that has no use for a step simply does not set it.
        void call (const std::function<void()>& f) const    { if (f) f(); }
        void navigate (juce::ValueTree request) const       { if (callbacks.navigate) callbacks.navigate (std::move (request)); }

        juce::String presetName() const     { return PresetEntry (presetTree).getName(); }

        void send() const
        {
            // The progress overlay is requested before the transfer starts, so that sendDone finds
            // it under way even when the transfer fails at once.
            call (callbacks.onTransferStarted);
            transfer->sendPresetToDevice (mode, presetTree, serialNumber, {},
                                          [action = *this] (const juce::Result& result) { action.sendDone (result); });
        }

        void sendDone (const juce::Result& result) const
        {
            // Closed for both outcomes and before the message, which would otherwise open over the
            // progress overlay.
            call (callbacks.onTransferFinished);

            if (result.failed())
                navigate (MetadataContentBase::makeErrorMessageRequest (
                    MetadataContentBase::describeFailure ("Sending " + presetName() + " to Kiru", result)));
            else
            {
                showNewMarks();
                navigate (MetadataContentBase::makeMessageRequest (presetName() + " is on Kiru now."));
            }
        }

        /** The transfer recorded the item's new copies: whatever shows the item's marks (its
            tile) hears of it now, not at the next listing. */
        void showNewMarks() const
        {
            // The method is const and sending the notice is not, so it goes through a second
            // handle to the same data. The Uuid keeps its value; listeners of the preset are just
            // told to look again.
            auto tree = presetTree;
            tree.sendPropertyChangeMessage (MediaEntry::Ids::uuid);
        }

        /** The user answered a question: it goes first, with every dialog under it. */
        void answered() const               { call (callbacks.onAnswered); }

        void askForVersion() const
        {
            // The dialog copies both while it is built, inside navigate. Its own close does
            // nothing: each answer closes it (and the sheet under it) before it acts, so that what
            // the answer opens is not the view a later close takes away.
            const std::function<void()> sendApp = [action = *this] { action.answered(); action.send(); };
            // Kiru's version is already on the device, so it is loaded by its file name without a
            // transfer and the operation ends with onDone. The app's version has to be sent first
            // and ends with a message.
            const std::function<void()> loadDevice = [action = *this]
            {
                action.answered();
                KiruDeviceProperties device;
                device.attachExisting (action.deviceTree);
                device.loadPresetToSlot (action.mode, action.presetName(), action.fileName);
                action.call (action.callbacks.onDone);
            };
            navigate (makeOkCancelRequest ("Select Preset Version", "There are two versions. Please select which version to use.",
                                           "Kiru", &loadDevice, "App", &sendApp,
                                           SolvaneViewProperties::dontGoBack, SolvaneViewProperties::dontGoBack));
        }

        void copyFromDevice() const
        {
            MediaLocations locations (MediaLocations::Ids::PresetLocations, applicationTree);
            // Used only to name the source in the log when something fails later. It is worked out
            // here and handed along, as the later steps do not look it up again.
            const auto deviceUrl = locations.getDeviceUrl (PresetEntry (presetTree).getUuid(), serialNumber).toString (true);

            transfer->copyPresetFromDevice (mode, presetTree, true, callbacks.onTransferStarted,
                                            [action = *this, deviceUrl] (const juce::Result& result)
                                            {
                                                action.completeCopy (result, deviceUrl);
                                            });
        }

        void copyFailed (const juce::String& deviceUrl, const juce::File& target, const juce::Result& result) const
        {
            // The common end of a failed copy, from the transfer, the samples or the filing. It
            // closes the progress overlay itself, so callers return straight after it and do not
            // report the end a second time.
            VeltLogger::log (logSource, "Copying the kiru preset " + deviceUrl + " into the local temp file "
                                            + target.getFullPathName() + " failed!");
            call (callbacks.onTransferFinished);
            navigate (MetadataContentBase::makeErrorMessageRequest (
                MetadataContentBase::describeFailure ("Copying " + presetName() + " from Kiru", result)));
        }

        void completeCopy (const juce::Result& result, const juce::String& deviceUrl) const
        {
            // The transfer checked the received file: it exists and parses as this very preset.
            const auto copied = transfer->getTemporaryTarget();

            // A transfer that reports success but leaves no file is a failure too, with a reason
            // of its own, since its result has none to show.
            if (result.failed() || ! copied.existsAsFile())
                return copyFailed (deviceUrl, copied, result.failed() ? result : juce::Result::fail ("nothing arrived"));

            const PresetEntry received (MediaEntry::parseFileText (copied.loadFileAsString()));

            CommProperties comm;
            comm.attachExisting (deviceTree);
            KiruAppProperties app;
            app.attachExisting (applicationTree);

            // Whether samples are needed is read from the received preset, so this check can only
            // come after the first transfer. Without USB the copy ends here, before any sample is
            // requested and before the preset enters the library.
            if (received.hasSampledSounds() && ! comm.isUsbConnection (app.getCommType()))
            {
                call (callbacks.onTransferFinished);
                navigate (MetadataContentBase::makeUsbMessageRequest());
                return;
            }

            if (! received.hasSampledSounds())
                return fileCopy (copied, received.getUuid(), received.getName(), deviceUrl);

            // The samples first: a preset whose sounds did not all come stays out of the library
            // (its file stays where it was received, and goes). The samples a copy renamed (a
            // user's file of that name is another sound) are named in the file it files.
            const auto tree = received.getTree();
            // Copying the samples may rename some of them inside the tree. The snapshot shows
            // afterwards whether that happened: the file is written again only if the tree
            // differs, and otherwise goes into the library exactly as received.
            const auto before = tree.createCopy();
            transfer->copySamplesFromDevice (tree, {}, [action = *this, deviceUrl, copied, tree, before] (const juce::Result& samples)
            {
                if (samples.failed())
                {
                    copied.deleteFile();
                    return action.copyFailed (deviceUrl, copied, samples);
                }

                PresetEntry preset (tree);

                if (! tree.isEquivalentTo (before))
                    if (const auto saved = preset.save (copied); saved.failed())
                        return action.copyFailed (deviceUrl, copied, MetadataContentBase::saveFailure (copied, saved));

                action.fileCopy (copied, preset.getUuid(), preset.getName(), deviceUrl);
            });
        }

        /** The received preset file into the library of the mode, recorded at once. */
        void fileCopy (const juce::File& copied, const juce::Uuid& uuid, const juce::String& name, const juce::String& deviceUrl) const
        {
            // An empty File means the move was refused or failed. Recording the location comes
            // after this check, so the library does not list a preset whose file is not there.
            const auto moved = MetadataContentBase::movePresetIntoLibrary (copied, mode);

            if (moved == juce::File())
                return copyFailed (deviceUrl, copied, juce::Result::fail ("the preset could not be put into the library"));

            // The copy is known at once, so the pages mark it local without waiting for a scan.
            MediaLocations locations (MediaLocations::Ids::PresetLocations, applicationTree);
            locations.addUrl (uuid, juce::URL (moved), MediaLocations::computeCrc (juce::URL (moved)));
            copySucceeded (name);
        }

        // The first of two questions, asked when both sides hold different copies. "Mine" only
        // closes the dialogs and transfers nothing; "Kiru's" leads to the second question, whether
        // the local copy is replaced or both are kept.
        void askHowToCopyOverLocal() const
        {
            // As the version question: each answer closes the question and the sheet first.
            const std::function<void()> theirs = [action = *this] { action.answered(); action.askReplaceOrKeepBoth(); };
            const std::function<void()> mine = [action = *this] { action.answered(); };
            navigate (makeOkCancelRequest ("Copy from Kiru", "Your copy of " + presetName() + " differs from Kiru's. Which one do you keep?",
                                           "Kiru's", &theirs, "Mine", &mine,
                                           SolvaneViewProperties::dontGoBack, SolvaneViewProperties::dontGoBack));
        }

        void askReplaceOrKeepBoth() const
        {
            // Either answer closes the dialogs before its transfer starts, so progress and outcome
            // are shown over the page.
            const std::function<void()> replace = [action = *this] { action.answered(); action.replaceLocal(); };
            const std::function<void()> keepBoth = [action = *this] { action.answered(); action.keepBoth(); };
            navigate (makeOkCancelRequest ("Keep Kiru's copy", "Replace your copy with Kiru's, or keep both?",
                                           "Replace", &replace, "Keep both", &keepBoth,
                                           SolvaneViewProperties::dontGoBack, SolvaneViewProperties::dontGoBack));
        }

        void replaceLocal() const
        {
            call (callbacks.onTransferStarted);
            // Unlike the other two copies this one passes false and does not pick up a temporary
            // file afterwards: nothing is left to file here, only the marks to refresh.
            transfer->copyPresetFromDevice (mode, presetTree, false, {}, [action = *this] (const juce::Result& result)
            {
                action.call (action.callbacks.onTransferFinished);

                if (result.failed())
                    return action.navigate (MetadataContentBase::makeErrorMessageRequest (
                        MetadataContentBase::describeFailure ("Copying " + action.presetName() + " from Kiru", result)));

                action.showNewMarks();
                action.navigate (MetadataContentBase::makeMessageRequest ("Your copy of " + action.presetName() + " is now Kiru's."));
            });
        }

        void keepBoth() const
        {
            call (callbacks.onTransferStarted);
            transfer->copyPresetFromDevice (mode, presetTree, true, {}, [action = *this] (const juce::Result& result)
            {
                action.call (action.callbacks.onTransferFinished);
                // An empty name stands for both kinds of failure, a transfer that failed and a
                // copy that could not be stored. The message below tells them apart: a failed
                // transfer keeps its own reason, the other gets a fixed one.
                const auto kept = result.wasOk() ? MetadataContentBase::keepDevicePresetBeside (action.transfer->getTemporaryTarget(),
                                                                                               action.mode, action.applicationTree,
                                                                                               action.deviceTree)
                                                 : juce::String();

                if (kept.isEmpty())
                    return action.navigate (MetadataContentBase::makeErrorMessageRequest (
                        MetadataContentBase::describeFailure ("Copying " + action.presetName() + " from Kiru",
                                                              result.failed() ? result : juce::Result::fail ("it could not be saved beside yours"))));

                action.navigate (MetadataContentBase::makeMessageRequest ("Kiru's copy of " + action.presetName() + " is kept as " + kept + "."));
            });
        }

        void copySucceeded (const juce::String& name) const
        {
            // The marks are refreshed here because fileCopy has just recorded the new location;
            // sent any earlier, the notice would make the tiles read the old state.
            showNewMarks();
            call (callbacks.onTransferFinished);
            navigate (MetadataContentBase::makeMessageRequest (name + " is copied from Kiru."));
        }
    };
}

namespace
{
    PresetAction makePresetAction (std::shared_ptr<DeviceMediaTransfer> transfer, int mode, const juce::Uuid& presetUuid,
                                   juce::ValueTree application, juce::ValueTree device, MetadataContentBase::PresetActionCallbacks callbacks)
    {
        // The serial number and the device file name stay empty. performPresetAction fills them
        // in, while the questions about a local copy lead to steps that do not read them.
        PresetAction action;
        action.transfer = std::move (transfer);
        action.mode = mode;
        action.applicationTree = application;
        action.deviceTree = device;
        action.presetTree = findPresetInLibrary (device, presetUuid);
        action.callbacks = std::move (callbacks);
        return action;
    }
}

MetadataContentBase::PresetActionCallbacks MetadataContentBase::makeDialogCallbacks (SolvaneDialogContent& content,
                                                                                     std::function<void()> onDone)
{
    // The operation may finish after the dialog has gone (an answered question closes it, a
    // change of part closes a sheet): then the controller, which outlives it, does the rest.
    juce::Component::SafePointer<SolvaneDialogContent> safe (&content);
    juce::Component::SafePointer<ViewController> controller (content.findParentComponentOfClass<ViewController>());
    // A dialog that is still there but already closing counts as gone, since a view opened from it
    // would be taken away along with it.
    const auto open = [safe] { return safe != nullptr && ! safe->isClosing(); };

    PresetActionCallbacks callbacks;
    callbacks.onTransferStarted = [open, safe, controller]
    {
        if (open())
            safe->openOverlayAsync (ViewNames::progressDialog);
        else if (controller != nullptr)
            controller->openOverlayAsync (ViewNames::progressDialog, SolvaneViewProperties::goBackOnce);
    };
    callbacks.onTransferFinished = [safe, controller]
    {
        // The dialog's own overlay, even under another one; by name once the dialog has gone.
        if (safe != nullptr)
            safe->closeViewAsync (ViewNames::progressDialog);
        else if (controller != nullptr)
            controller->closeViewAsync (ViewNames::progressDialog);
    };
    callbacks.navigate = [open, safe, controller] (juce::ValueTree request)
    {
        if (open())
            safe->navigateTo (request);
        else if (controller != nullptr)
            controller->navigateTo (request);
    };
    // Goes through the controller, not the dialog, because the question and any sheet under it
    // have to go together. The number of levels is counted when the answer comes, not when the
    // callbacks are made.
    callbacks.onAnswered = [controller]
    {
        if (controller != nullptr)
            controller->goBackLevels (controller->getNumDialogsOnTop());
    };
    callbacks.onDone = [open, onDone = std::move (onDone)]
    {
        if (open() && onDone)
            onDone();
    };
    return callbacks;
}

void MetadataContentBase::copyOverLocalPreset (std::shared_ptr<DeviceMediaTransfer> transfer, int mode, const juce::Uuid& presetUuid,
                                               juce::ValueTree application, juce::ValueTree device, PresetActionCallbacks callbacks)
{
    // The serial number and file name are not needed on this path, so the action is used as it was
    // made.
    makePresetAction (std::move (transfer), mode, presetUuid, application, device, std::move (callbacks)).askHowToCopyOverLocal();
}

juce::String MetadataContentBase::keepDevicePresetBeside (const juce::File& copiedFile, int mode, juce::ValueTree application,
                                                          juce::ValueTree device)
{
    // The text is read first and the temporary file deleted at once, so it is gone whichever way
    // the method ends.
    const auto tree = MediaEntry::parseFileText (copiedFile.loadFileAsString());
    copiedFile.deleteFile();

    if (! tree.hasType (PresetEntry::Ids::treeType))
    {
        VeltLogger::log (logSource, "The device's copy " + copiedFile.getFullPathName() + " is no preset: not kept");
        return {};
    }

    PresetEntry copy (tree);
    // A default-constructed juce::Uuid is a new random one, not the null one. The kept copy needs
    // its own, because with the old Uuid it would be the same item as the user's preset. Clearing
    // the read-only and factory marks lets the user edit it.
    const juce::Uuid uuid;
    const auto name = copy.getName() + " (Kiru)";
    copy.setUuid (uuid);
    copy.setName (name);
    copy.setReadOnly (false);
    copy.setFactory (false);

    std::array<uint8_t, 16> id {};
    // The raw data of a Uuid is 16 bytes long, the size of the array. The id goes into the file
    // name along with the preset's name, which helps to keep two copies of equal name in separate
    // files.
    std::memcpy (id.data(), uuid.getRawData(), id.size());
    const auto folder = Pathfinder::getModePresetsFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), mode, true);
    const auto file = folder.getChildFile (makeSafeFileName (fileNameWithId (name, ".veltpreset", 77, id)));

    PresetEntry saved { KiruMode::ModeId (mode) };

    // The order matters: the folder is checked before anything is written, and the file is read
    // back only after it was saved. The entry that joins the library is the one read back, so a
    // file that cannot be loaded does not get in.
    if (folder == juce::File() || copy.save (file).failed() || saved.load (file).failed())
    {
        VeltLogger::log (logSource, "The device's copy could not be kept as " + file.getFullPathName());
        return {};
    }

    MediaLocations locations (MediaLocations::Ids::PresetLocations, application);
    // Both steps are needed: the location makes the preset count as local, and the library entry
    // makes it an item of its own. The name is returned for the message, "Bells (Kiru)" for a
    // preset called "Bells".
    locations.addUrl (uuid, juce::URL (file), Crc16().calculateForFile (file));
    PresetLibrary library;
    library.attachExisting (device);
    library.addPresetFromFolder (saved);
    return name;
}

void MetadataContentBase::performPresetAction (bool useDetail, std::shared_ptr<DeviceMediaTransfer> transfer, int mode,
                                               const juce::Uuid& presetUuid, juce::ValueTree application,
                                               juce::ValueTree device, Availability availability,
                                               PresetActionCallbacks callbacks)
{
    // Fills in the action, then picks one step by a number from the availability. The caller
    // chooses which of the two numbers counts: the same item can be sent by its state and loaded
    // by its detail.
    auto action = makePresetAction (std::move (transfer), mode, presetUuid, application, device, std::move (callbacks));

    CommProperties comm;
    comm.attachExisting (device);
    action.serialNumber = comm.getHardwareSerialNumber();

    const MediaLocations locations (MediaLocations::Ids::PresetLocations, application);
    // The name the device knows the preset by: its listed name, else the one a send gives it.
    const auto deviceUrl = locations.getDeviceUrl (presetUuid, action.serialNumber);
    // Loading into a slot goes by this name, so a preset the device does not list yet gets the
    // name that sending it would produce.
    action.fileName = deviceUrl.isEmpty() ? KiruFileRequest::deviceFileNameFor (locations.getFileName (presetUuid, action.serialNumber))
                                          : KiruFileRequest::deviceFileNameOfUrl (deviceUrl);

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

            // Sending needs no question when the device cannot hold a different version the user
            // may want: a factory preset, one that is only in the app, or one whose two copies
            // match. A preset on both sides whose copies differ goes to the version question.
            if (preset.isFactory() || (local && ! onDevice) || locations.isDeviceCopyInSync (presetUuid, action.serialNumber))
                action.send();
            else
                action.askForVersion();
            break;
        }

        // The copy ends on its own path, with a message from completeCopy or the steps after it,
        // so onDone is not called here.
        case 5:
            action.copyFromDevice();
            break;

        case 6:
        {
            KiruDeviceProperties deviceProperties;
            deviceProperties.attachExisting (device);
            // Nothing is transferred in this case: the device is told to load the preset, and the
            // operation counts as done at once, without progress or message.
            deviceProperties.loadPresetEntryToSlot (mode, action.presetTree, action.fileName);
            action.call (action.callbacks.onDone);
            break;
        }

        // For the remaining numbers there is nothing to do, and none of the callbacks is called.
        default:
            break;
    }
}
