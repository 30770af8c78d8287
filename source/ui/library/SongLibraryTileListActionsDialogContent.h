#pragma once

#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "ui/library/LibraryTileListActionsDialogContent.h"

/**
    The action sheet of one song: View details, Play (when the device holds it), Duplicate, Share
    and Delete. Share is not offered yet (disabled). The rows are decided when the sheet opens; a
    change of the connection re-applies the enabling of Delete and Share only.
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

    MediaLocations songLocations { MediaLocations::Ids::SongLocations };
    SongLibrary library;
    SongEntry song;
    TextButtonWithDrawableOnRight shareButton { "shareButton", juce::Justification::centredLeft };
};
