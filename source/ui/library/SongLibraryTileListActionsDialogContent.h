#pragma once

#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "ui/library/LibraryTileListActionsDialogContent.h"

/**
    The action sheet of one song: View details, Play (when the device holds it), Duplicate, Share
    and Delete, with "Copy from Kiru" after Play for a song only the device holds. Share opens
    "Share Song" for the song while it has a file on this computer. The
    rows are decided when the sheet opens; a change of the connection re-applies the enabling of
    Delete and Share only.
*/
class SongLibraryTileListActionsDialogContent : public LibraryTileListActionsDialogContent
{
public:
    SongLibraryTileListActionsDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                                             juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SongLibraryTileListActionsDialogContent() override;

    std::vector<juce::Component*> getVisibleButtons() override;
    void showDetails() override;
    void updateButtons();

    juce::Button& getPlayButton() noexcept          { return playButton; }
    juce::Button& getDuplicateButton() noexcept     { return duplicateButton; }
    juce::Button& getShareButton() noexcept         { return shareButton; }
    juce::Button& getDeleteButton() noexcept        { return deleteButton; }
    juce::Button& getDetailsButton() noexcept       { return detailsButton; }

private:
    void play();
    void duplicate();
    void shareSong();
    /** Copy from Kiru: the device's copy of the song into the user's songs folder under the
        progress dialog (the sheet closes with it; a failure is shown), then each preset it names
        that the library knows only on the device, one after the other. */
    void copyFromDevice();
    static void copyPresetsTheLibraryLacks (const juce::File& songFile, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    MediaLocations songLocations { MediaLocations::Ids::SongLocations };
    SongLibrary library;
    SongEntry song;
    TextButtonWithDrawableOnRight shareButton { "shareButton", juce::Justification::centredLeft };
};
