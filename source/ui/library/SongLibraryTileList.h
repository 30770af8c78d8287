#pragma once

#include "library/LibraryContext.h"
#include "library/SongLibrary.h"
#include "ui/library/LibraryTileListRows.h"

/**
    The rows of the song page: "New Song" first, then every song of the device tree's song library
    that passes the filter, in the library's order. Songs are searched by tag only; categories are
    read after the token's first ":". Follows the library: an added song's row goes to the end
    until the next rebuild, a removed song's row goes at once, a reorder rebuilds.
*/
class SongLibraryTileList : public LibraryTileListRows,
                            private juce::ValueTree::Listener
{
public:
    SongLibraryTileList (juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                         TreeAction onShowDetails, TreeAction onShowActions, TreeAction onNewSong);
    ~SongLibraryTileList() override;

    void addFixedTiles() override;
    bool matchesCategory (const juce::ValueTree& entry, const juce::String& token) const override;
    void forEachEntry (const std::function<void (juce::ValueTree)>& visit) const override;
    bool matchesSearch (const juce::ValueTree& entry, const juce::String& term) const override;
    std::unique_ptr<LibraryTileBase> createTile (juce::ValueTree entry, juce::ValueTree applicationTree,
                                                 juce::ValueTree deviceTree) override;

    /** The song library tree the list follows; invalid when the device tree has none. */
    juce::ValueTree getLibraryTree() const      { return libraryTree; }

private:
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    SongLibrary library;
    // Listeners belong to a tree handle: this one lives as long as the list.
    juce::ValueTree libraryTree;
    TreeAction onNewSong;
    LibraryContext context;
};
