/*
 * Offers the actions for one song and carries them out. The constructor finds the song by the
 * request's uuid and sets up the buttons; getVisibleButtons lists the rows by the same flags, and
 * updateButtons decides which can be pressed. Play, duplicate and copy act from here, while
 * details, share and delete navigate to other views. Copying from the device is the long path: the
 * song file comes first, then the presets it refers to, one by one. That work holds its own
 * handles, so it can finish after the sheet is closed.
 */
#include "ui/library/SongLibraryTileListActionsDialogContent.h"

#include "device/instances/DeviceMediaTransfer.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEntryContext.h"
#include "library/SongManager.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"
#include "shell/VeltLogger.h"
#include "ui/library/MetadataContentBase.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

SongLibraryTileListActionsDialogContent::SongLibraryTileListActionsDialogContent (std::function<void()> closeFunction,
                                                                                  juce::ValueTree descriptor,
                                                                                  juce::ValueTree application,
                                                                                  juce::ValueTree device)
    : LibraryTileListActionsDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device))
{
    // The library must be attached before the song is looked up in it, and the song before its
    // name and uuid are read below.
    library.attachExisting (deviceTree);
    songLocations.attachExisting (applicationTree);

    juce::Component::SafePointer<SongLibraryTileListActionsDialogContent> safe (this);
    commProperties.onConnectedStatus = [safe] (ConnectionStatus)
    {
        runOnMessageThread ([safe] { if (safe != nullptr) safe->updateButtons(); });
    };

    commProperties.setListening (true);
    song.attachExisting (library.findByUuid (entryUuid));
    setTitle (song.getName());
    updateLocationFlags (song.getUuid(), songLocations);

    const auto load = Pictures::findByTitle (LibraryPictures::glyphLoad);
    const auto copy = Pictures::findByTitle (LibraryPictures::glyphDuplicate);
    const auto share = Pictures::findByTitle (LibraryPictures::glyphShare);
    const auto bin = Pictures::findByTitle (LibraryPictures::glyphDelete);
    setUpDrawableButton (*this, playButton, juce::translate ("Play"), load.data, load.size, 0, [this] { play(); });
    setUpDrawableButton (*this, duplicateButton, juce::translate ("Duplicate"), copy.data, copy.size, 0, [this] { duplicate(); });

    // The button is set up under the same flag that getVisibleButtons tests, so a button without
    // text and action is not listed as a row.
    if (offerCopyFromDevice)
    {
        const auto back = Pictures::findByTitle ("Glyphs/Back");
        setUpDrawableButton (*this, copyFromDeviceButton, juce::translate ("Copy from Kiru"), back.data, back.size, 0,
                             [this] { copyFromDevice(); });
    }
    setUpDrawableButton (*this, shareButton, juce::translate ("Share"), share.data, share.size, 0, [this] { shareSong(); });
    setUpDrawableButton (*this, deleteButton, juce::translate ("Delete"), bin.data, bin.size, 0,
                         [this] { navigateTo (makeDeleteDialogRequest (song)); });
    shareButton.drawUnderline = true;
    deleteButton.textColour = juce::Colour (0xffff2d55);
    // Play is set up in any case and hidden for a song that is not on the device;
    // getVisibleButtons leaves its row out by the same flag.
    playButton.setVisible (onDevice);
    shareButton.repaint();
    deleteButton.repaint();

    updateButtons();
}

SongLibraryTileListActionsDialogContent::~SongLibraryTileListActionsDialogContent()
{
    commProperties.setListening (false);
    commProperties.onConnectedStatus = nullptr;
}

std::vector<juce::Component*> SongLibraryTileListActionsDialogContent::getVisibleButtons()
{
    // The order here is the order of the rows. Details, duplicate, share and delete are fixed;
    // with both flags set there are six rows, with neither four.
    std::vector<juce::Component*> rows { &detailsButton };

    if (onDevice)
        rows.push_back (&playButton);

    if (offerCopyFromDevice)
        rows.push_back (&copyFromDeviceButton);

    rows.insert (rows.end(), { &duplicateButton, &shareButton, &deleteButton });
    return rows;
}

void SongLibraryTileListActionsDialogContent::updateButtons()
{
    // Deleting needs a local copy that is neither read-only nor a factory song; one failed
    // condition disables the button.
    deleteButton.setEnabled (localCopy && ! song.isReadOnly() && ! song.isFactory());
    // The export reads the song's own file: a song without one has nothing to share.
    shareButton.setEnabled (localCopy);
}

void SongLibraryTileListActionsDialogContent::shareSong()
{
    // "goBackTwice": the finished export closes the share dialog and this sheet with it. The song
    // tree is the library's own, alive while the dialog reads it.
    navigateTo (SongEntryContext::makeViewTree (ViewNames::shareSong, song.getUuid(), song.getTree(), SolvaneViewProperties::goBackTwice));
}

void SongLibraryTileListActionsDialogContent::showDetails()
{
    SolvaneViewProperties request (ViewNames::metadataViewer, true);
    // Leaving the viewer closes this sheet along with it.
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);

    request.setUuid (song.getUuid());
    // The viewer gets the kind of entry with the uuid, as the uuid alone does not say which
    // library to look in.
    request.setReferenceType (SongEntry::Ids::treeType.toString());
    navigateTo (request.getTree());
}

void SongLibraryTileListActionsDialogContent::play()
{
    // Loading comes before closing, since the sheet may be gone once the callback returns.
    SongManager::loadSongOnDevice (song.getTree(), deviceTree);

    if (closeCallback)
        closeCallback();
}

void SongLibraryTileListActionsDialogContent::copyFromDevice()
{
    // The transfer outlives the sheet until it has ended; it is let go only after the call that
    // reports the end has returned.
    auto transfer = std::make_shared<DeviceMediaTransfer>();
    transfer->initialise (applicationTree, deviceTree);
    juce::Component::SafePointer<SongLibraryTileListActionsDialogContent> safe (this);
    // Copies of the tree handles, because the end of the transfer may come when the sheet and its
    // members no longer exist.
    const auto trees = std::make_pair (applicationTree, deviceTree);

    transfer->copySongFromDevice (song.getTree(),
                                  [safe] { if (safe != nullptr) safe->openOverlayAsync (ViewNames::progressDialog); },
                                  [safe, transfer, trees] (const juce::Result& result)
    {
        juce::MessageManager::callAsync ([keep = transfer] {});

        // Presets follow only a song that arrived. Their outcome does not enter the result
        // reported below; a preset that fails is just logged.
        if (result.wasOk())
            copyPresetsTheLibraryLacks (transfer->getCopiedSongFile(), trees.first, trees.second);

        // The component is null if the sheet has closed in the meantime.
        MetadataContentBase::endOverlayWork (safe.getComponent(), result, "Copying the song from Kiru failed: ");
    });
}

// Static, and given its trees as arguments, because it is called from a callback that may outlive
// the sheet.
void SongLibraryTileListActionsDialogContent::copyPresetsTheLibraryLacks (const juce::File& songFile, juce::ValueTree application,
                                                                          juce::ValueTree device)
{
    SongEntry copied;

    // The references to the presets are read from the copied file, so without a readable file
    // there is nothing to look up.
    if (! copied.load (songFile).wasOk())
        return;

    PresetLibrary presets;
    presets.attachExisting (device);

    // One after the other, each the device's copy of a preset the library knows only there.
    auto lacking = std::make_shared<std::vector<std::pair<int, juce::ValueTree>>>();

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        // The song names one preset per mode, looked up by uuid in that mode's list. One that is
        // not found, or is not marked as on the device, is skipped.
        const auto preset = PresetList (presets.getListForMode (mode)).findByUuid (copied.getPresetFile (mode));
        if (preset.isValid() && PresetEntry (preset).isOnDevice())
            lacking->emplace_back ((int) mode, preset);
    });

    auto transfer = std::make_shared<DeviceMediaTransfer>();
    transfer->initialise (application, device);
    // The function holds a pointer to itself so that each finished copy can start the next. The
    // list and the transfer are shared for the same reason: they must live on after this method
    // has returned.
    auto next = std::make_shared<std::function<void()>>();
    *next = [transfer, lacking, next]
    {
        if (lacking->empty())
        {
            // Clearing the function breaks the circle of it owning itself, which would otherwise
            // never be freed. It is posted because the function is still running here and must not
            // destroy its own captures.
            juce::MessageManager::callAsync ([keepTransfer = transfer, keepNext = next] { *keepNext = nullptr; });
            return;
        }

        // Taken as copies, so both values stay good after the entry is erased. With two presets
        // the function runs three times: twice to copy and once to find the list empty and clean
        // up.
        const auto [mode, preset] = lacking->front();
        lacking->erase (lacking->begin());
        // Mode is captured by a new name binding, since a structured binding cannot be captured
        // directly before C++20.
        transfer->copyPresetFromDevice (mode, preset, true, {}, [transfer, mode = mode, next] (const juce::Result& result)
        {
            // A failed preset does not stop the chain: it is logged, and the next one is started
            // all the same.
            if (result.wasOk())
                MetadataContentBase::movePresetIntoLibrary (transfer->getTemporaryTarget(), mode);
            else
                VeltLogger::log ("SongActions", "A preset of the copied song stays on the device only: " + result.getErrorMessage());

            // Posted, so the transfer's callback has returned before the same transfer is used
            // again. The test guards against calling a function already cleared.
            juce::MessageManager::callAsync ([next] { if (*next) (*next)(); });
        });
    };
    (*next)();
}

void SongLibraryTileListActionsDialogContent::duplicate()
{
    // The work and the message to the user are shared code; this sheet is passed along as the
    // component they belong to.
    MetadataContentBase::duplicateSongAndTell (*this, library, song.getTree());
}
