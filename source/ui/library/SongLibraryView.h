#pragma once

#include "ui/library/LibraryView.h"
#include "ui/library/SongLibraryTileList.h"

/**
    The song page ("SONGS"): "New Song" and every song of the library as rows, searched by tag and
    filtered by kind and place. A cover opens the song's details, "more" its action sheet ("Song
    List Actions"), "New Song" the "New Song Dialog". "Made by you" shows only while a song made by
    the user exists, and "Templates" only beside it while a template exists too.

    The page is opened over another (the perform page's Songs, the explore page) and goes back to
    it through the back button left of the title, or Escape.
*/
class SongLibraryView : public LibraryView,
                        private juce::ValueTree::Listener
{
public:
    SongLibraryView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SongLibraryView() override;

    bool canGoBack() const override                 { return true; }
    /** Escape on the page is its back button. */
    bool closeOnEscape() override;
    /** The header of the library pages with the back button in its top-left corner. */
    void resized() override;

    juce::ValueTree makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay) override;
    LibraryTileListBase* getTileList() override     { return &list; }
    juce::Viewport* getViewport() override          { return &viewport; }
    void applyFilter (const juce::String& combinedText) override;
    void layoutContent (juce::Rectangle<int>& area) override;
    juce::String getItemsName() const override      { return "songs"; }

    void updateFilterButtons();

    SongLibraryTileList& getList() noexcept         { return list; }
    juce::DrawableButton& getBackButton() noexcept  { return backButton; }

private:
    void showDetails (const juce::ValueTree& song);
    void showActions (const juce::ValueTree& song);
    void newSong (const juce::ValueTree& song);

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;

    juce::DrawableButton backButton { "back", juce::DrawableButton::ImageFitted };
    juce::Viewport viewport;
    SongLibraryTileList list;
    juce::ValueTree libraryTree;
};
