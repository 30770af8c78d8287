/*
 * Finds the preset a request names, rates where its copies are, and turns that rating into a set
 * of buttons. The rating is stored in `availability` when the sheet opens, and Play and Copy from
 * Kiru both act on that stored value through the shared functions of MetadataContentBase. Delete
 * and View details instead open another view by sending a request tree. Connection and mode
 * changes arrive through listeners and are posted to the message thread before they touch the
 * sheet.
 */
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"

// Describes the entry by uuid, tree type and name instead of passing the tree itself. The type is
// what tells a song from a preset, so this works for either kind of entry.
juce::ValueTree makeDeleteDialogRequest (const MediaEntry& entry)
{
    SolvaneViewProperties request (ViewNames::deleteDialog, SolvaneViewProperties::easeBottom);
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);

    request.setUuid (entry.getUuid());
    request.setReferenceType (entry.getTree().getType().toString());
    request.setItemName (entry.getName());
    return request.getTree();
}

PresetLibraryTileListActionsDialogContent::PresetLibraryTileListActionsDialogContent (std::function<void()> closeFunction,
                                                                                      juce::ValueTree descriptor,
                                                                                      juce::ValueTree application,
                                                                                      juce::ValueTree device)
    : LibraryTileListActionsDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device)),
      mode (viewProperties.getMode())
{
    locations.attachExisting (applicationTree);
    transfer->initialise (applicationTree, deviceTree);
    presetLibrary.attachExisting (deviceTree);
    // Each step needs the one before it: the library gives the mode's list, and the list gives the
    // preset by its uuid.
    presetList.attachExisting (presetLibrary.getListForModeName (KiruMode::getName (mode)));
    entry.attachExisting (presetList.findByUuid (entryUuid));
    setTitle (entry.getName());

    juce::Component::SafePointer<PresetLibraryTileListActionsDialogContent> safe (this);
    commProperties.onConnectedStatus = [safe] (ConnectionStatus)
    {
        // The rating returned here is dropped on purpose: a connection made while the sheet is
        // open enables buttons but leaves their texts and the stored action as they were.
        runOnMessageThread ([safe] { if (safe != nullptr) safe->refreshButtons(); });
    };
    deviceProperties.onActiveMode = [safe] (KiruMode::ModeId)
    {
        runOnMessageThread ([safe] { if (safe != nullptr) safe->closeContent(); });
    };

    commProperties.setListening (true);
    deviceProperties.setListening (true);

    const auto uuid = entry.getUuid();
    // The flags come first because refreshButtons reads localCopy and onDevice to decide on
    // Delete.
    updateLocationFlags (uuid, locations);
    availability = refreshButtons();

    auto playText = juce::String ("Play");

    // A factory preset with a local file that is rated state 3 is moved to state 4, the one that
    // sends to the device, and loses its copy row. Its button still reads "Play", since the branch
    // that changes the text is skipped. The changed rating lasts as long as the sheet, because
    // later refreshes do not store theirs.
    if (locations.hasLocalFile (uuid) && entry.isFactory() && availability.state == 3)
    {
        offerCopyFromDevice = false;
        availability = { 4, 6 };
    }
    else if (availability.state == 4)
    {
        playText = "Send to Kiru";
    }

    const auto load = Pictures::findByTitle (LibraryPictures::glyphLoad);
    const auto back = Pictures::findByTitle (LibraryPictures::glyphBack);
    const auto bin = Pictures::findByTitle (LibraryPictures::glyphDelete);
    setUpDrawableButton (*this, playButton, juce::translate (playText), load.data, load.size, 0, [this] { play (false); });
    setUpDrawableButton (*this, copyFromDeviceButton, juce::translate ("Copy from Kiru"), back.data, back.size, 0,
                         [this] { copyFromDevice(); });
    // The request is built at the click, so it carries the preset's name as it is then.
    setUpDrawableButton (*this, deleteButton, juce::translate ("Delete"), bin.data, bin.size, 0,
                         [this] { navigateTo (makeDeleteDialogRequest (entry)); });
    playButton.setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    copyFromDeviceButton.setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    deleteButton.setButtonStyle (juce::DrawableButton::ImageOnButtonBackgroundOriginalSize);
    deleteButton.textColour = juce::Colour (0xffff2d55);
    // Visibility has to agree with getVisibleButtons, which tests the same flag and leaves out the
    // duplicate button hidden below.
    copyFromDeviceButton.setVisible (offerCopyFromDevice);
    duplicateButton.setVisible (false);
    deleteButton.repaint();
}

PresetLibraryTileListActionsDialogContent::~PresetLibraryTileListActionsDialogContent()
{
    // Stops new callbacks first, then clears them. A message already posted finds its safe pointer
    // null and does nothing.
    commProperties.setListening (false);
    deviceProperties.setListening (false);
    commProperties.onConnectedStatus = nullptr;
    deviceProperties.onActiveMode = nullptr;
}

std::vector<juce::Component*> PresetLibraryTileListActionsDialogContent::getVisibleButtons()
{
    // Gives three rows, or four when a copy from the device is offered; Delete stays last either
    // way.
    std::vector<juce::Component*> rows { &detailsButton, &playButton };

    if (offerCopyFromDevice)
        rows.push_back (&copyFromDeviceButton);

    rows.push_back (&deleteButton);
    return rows;
}

MetadataContentBase::Availability PresetLibraryTileListActionsDialogContent::refreshButtons()
{
    // A copy on the device alone is the user's to delete as well, while the device is there.
    const bool deletableOnDevice = onDevice && commProperties.isConnected();
    // A preset held only by the device can be deleted while connected, and the button goes grey on
    // disconnection. With a local copy as well it stays enabled. Read-only and factory presets
    // keep it disabled wherever their copies are.
    deleteButton.setEnabled ((localCopy || deletableOnDevice) && ! entry.isReadOnly() && ! entry.isFactory());
    playButton.setEnabled (commProperties.isConnected());

    // Only computes the rating; the caller decides whether to store it, and the constructor alone
    // does.
    return MetadataContentBase::Availability::from (locations.getAvailability (commProperties.getTree(), (int) appProperties.getCommType(),
                                                                               entry.getTree()));
}

void PresetLibraryTileListActionsDialogContent::showDetails()
{
    SolvaneViewProperties request (ViewNames::metadataViewer, true);
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);

    request.setMode (deviceProperties.getActiveMode());
    request.setUuid (entry.getUuid());
    request.setReferenceType (PresetEntry::Ids::treeType.toString());
    navigateTo (request.getTree());
}

MetadataContentBase::PresetActionCallbacks PresetLibraryTileListActionsDialogContent::makeCallbacks()
{
    juce::Component::SafePointer<PresetLibraryTileListActionsDialogContent> safe (this);
    // A transfer can finish after the sheet has closed, so the closing step checks both that the
    // sheet still exists and that it was given a close function.
    return MetadataContentBase::makeDialogCallbacks (*this, [safe]
    {
        if (safe != nullptr && safe->closeCallback)
            safe->closeCallback();
    });
}

void PresetLibraryTileListActionsDialogContent::play (bool useDetail)
{
    // Both buttons pass the same stored rating and are told apart by useDetail alone: false from
    // Play, true from Copy from Kiru.
    MetadataContentBase::performPresetAction (useDetail, transfer, mode, entry.getUuid(), applicationTree, deviceTree,
                                              availability, makeCallbacks());
}

void PresetLibraryTileListActionsDialogContent::copyFromDevice()
{
    // Detail 4 is the one case that needs a question before the local copy is replaced; with any
    // other detail the copy goes straight through play.
    if (availability.detail != 4)
        return play (true);

    // The local copy differs from the device's: the user says which to keep.
    MetadataContentBase::copyOverLocalPreset (transfer, mode, entry.getUuid(), applicationTree, deviceTree, makeCallbacks());
}
