#pragma once

#include "ui/library/LibraryView.h"
#include "ui/library/SongLibraryTileList.h"

/**
    The song page ("SONGS"): "New Song" and every song of the library as rows, searched by tag and
    filtered by kind and place. A cover opens the song's details, "more" its action sheet ("Song
    List Actions"), "New Song" the "New Song Dialog". "Made by you" shows only while a song made by
    the user exists, and "Templates" only beside it while a template exists too.
*/
class SongLibraryView : public LibraryView,
                        private juce::ValueTree::Listener
{
public:
    SongLibraryView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SongLibraryView() override;

    juce::ValueTree makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay) override;
    LibraryTileListBase* getTileList() override     { return &list; }
    juce::Viewport* getViewport() override          { return &viewport; }
    void applyFilter (const juce::String& combinedText) override;
    void layoutContent (juce::Rectangle<int>& area) override;

    void updateFilterButtons();

    SongLibraryTileList& getList() noexcept         { return list; }

private:
    void showDetails (const juce::ValueTree& song);
    void showActions (const juce::ValueTree& song);
    void newSong (const juce::ValueTree& song);

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;

    juce::Viewport viewport;
    SongLibraryTileList list;
    juce::ValueTree libraryTree;
};
