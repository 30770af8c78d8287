#include "ui/library/SongLibraryTileListActionsDialogContent.h"

#include "library/SongManager.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryPictures.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

SongLibraryTileListActionsDialogContent::SongLibraryTileListActionsDialogContent (std::function<void()> closeFunction,
                                                                                  juce::ValueTree descriptor,
                                                                                  juce::ValueTree application,
                                                                                  juce::ValueTree device)
    : LibraryTileListActionsDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device))
{
    library.attachExisting (deviceTree);
    songLocations.attachExisting (applicationTree);

    juce::Component::SafePointer<SongLibraryTileListActionsDialogContent> safe (this);
    commProperties.onConnectedStatus = [safe] (ConnectionStatus)
    {
        runOnMessageThread ([safe] { if (safe != nullptr) safe->updateButtons(); });
    };

    commProperties.setListening (true);
    song.attachExisting (library.findByUuid (entryUuid));
    updateLocationFlags (song.getUuid(), songLocations);

    const auto load = Pictures::findByTitle (LibraryPictures::glyphLoad);
    const auto copy = Pictures::findByTitle (LibraryPictures::glyphDuplicate);
    const auto share = Pictures::findByTitle (LibraryPictures::glyphShare);
    const auto bin = Pictures::findByTitle (LibraryPictures::glyphDelete);
    setUpDrawableButton (*this, playButton, juce::translate ("Play"), load.data, load.size, 0, [this] { play(); });
    setUpDrawableButton (*this, duplicateButton, juce::translate ("Duplicate"), copy.data, copy.size, 0, [this] { duplicate(); });
    setUpDrawableButton (*this, shareButton, juce::translate ("Share"), share.data, share.size, 0, {});
    setUpDrawableButton (*this, deleteButton, juce::translate ("Delete"), bin.data, bin.size, 0,
                         [this] { navigateTo (makeDeleteDialogRequest (song)); });
    shareButton.drawUnderline = true;
    deleteButton.textColour = juce::Colour (0xffff2d55);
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
    // A copy row is left out: transfers move presets only, and an empty row helps nobody.
    std::vector<juce::Component*> rows { &detailsButton };

    if (onDevice)
        rows.push_back (&playButton);

    rows.insert (rows.end(), { &duplicateButton, &shareButton, &deleteButton });
    return rows;
}

void SongLibraryTileListActionsDialogContent::updateButtons()
{
    deleteButton.setEnabled (localCopy && ! song.isReadOnly() && ! song.isFactory());
    shareButton.setEnabled (false);
}

void SongLibraryTileListActionsDialogContent::showDetails()
{
    SolvaneViewProperties request (ViewNames::metadataViewer, true);
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);

    auto tree = request.getTree();
    tree.setProperty (SolvaneViewProperties::Ids::Uuid, song.getUuid().toString(), nullptr);
    tree.setProperty (SolvaneViewProperties::Ids::referenceType, SongEntry::Ids::treeType.toString(), nullptr);
    navigateTo (tree);
}

void SongLibraryTileListActionsDialogContent::play()
{
    SongManager::loadSongOnDevice (song.getTree(), deviceTree);

    if (closeCallback)
        closeCallback();
}

void SongLibraryTileListActionsDialogContent::duplicate()
{
    library.duplicateSong (song.getTree());
    closeContent();
}
