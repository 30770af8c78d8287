#pragma once

#include "library/SongEntry.h"
#include "ui/library/LibraryTileRow.h"

/**
    The row of one song: its cover and name, highlighted while the device's current song bears the
    same name (names, not uuids, are compared). Follows renames and cover changes of its song at
    once, and re-checks the highlight on any change of the current song. Changes are handled on the
    message thread; one posted for a tile deleted meanwhile is dropped.
*/
class SongLibraryTile : public LibraryTileRow,
                        private juce::ValueTree::Listener
{
public:
    SongLibraryTile (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                     TreeAction onShowDetails, TreeAction onShowActions);
    ~SongLibraryTile() override;

    juce::ValueTree getTree() const override    { return song.getTree(); }

    static constexpr float nameHeight = 22.0f;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleChange (const juce::ValueTree& changed, const juce::Identifier& property);
    bool namesCurrentSong() const;

    SongEntry song;
    SongEntry currentSong;
    // The handles the tile listens through (a listener belongs to the handle it was added to).
    juce::ValueTree songTree, currentSongTree;
    // Without a song on the device the wrapper holds a new song of its own, which names nothing.
    const bool hasCurrentSong;
};
