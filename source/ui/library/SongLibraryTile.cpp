/*
 * Shows a song as a row and keeps its name, cover and highlight current. The tile holds one
 * wrapper and one listening handle for its own song and another pair for the device's current
 * song. Changes in either tree are posted to the message thread, where handleChange tells them
 * apart by tree and updates the part concerned.
 */
#include "ui/library/SongLibraryTile.h"

#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ComponentSetUp.h"

// The device argument has been moved into the base by the time the members are set, so they read
// the base's deviceTree.
SongLibraryTile::SongLibraryTile (juce::ValueTree entryTree, juce::ValueTree applicationTree, juce::ValueTree device,
                                  TreeAction details, TreeAction actions)
    : LibraryTileRow (std::move (applicationTree), std::move (device), nameHeight, std::move (details), std::move (actions)),
      song (entryTree),
      currentSong (songEntryTreeOf (deviceTree)),
      hasCurrentSong (songEntryTreeOf (deviceTree).isValid())
{
    // The wrappers listen on our behalf: their trees' changes reach this tile's listener.
    songTree = song.getTree();
    songTree.addListener (this);

    if (hasCurrentSong)
    {
        currentSongTree = currentSong.getTree();
        currentSongTree.addListener (this);
    }

    moreButton.buttonTree = entryTree;
    imageButton->buttonTree = entryTree;
    setUpImageButton (*imageButton, song.getCoverImage());

    setTitle (song.getName());
    setUpLabel (*this, nameLabel, song.getName(), juce::Justification::centredLeft);

    setHighlighted (namesCurrentSong());
}

SongLibraryTile::~SongLibraryTile()
{
    songTree.removeListener (this);
    // Without a current song this handle is an empty tree that was given no listener, and the call
    // does nothing.
    currentSongTree.removeListener (this);
}

bool SongLibraryTile::namesCurrentSong() const
{
    return hasCurrentSong && currentSong.getName() == song.getName();
}

void SongLibraryTile::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    runOnMessageThread ([safe = juce::Component::SafePointer<SongLibraryTile> (this), changed, property]
    {
        if (safe != nullptr)
            safe->handleChange (changed, property);
    });
}

void SongLibraryTile::handleChange (const juce::ValueTree& changed, const juce::Identifier& property)
{
    // A listener also hears changes further down in its tree; those equal neither song tree and
    // are ignored.
    if (changed == song.getTree())
    {
        if (property == MediaEntry::Ids::name)
            nameLabel.setText (song.getName(), juce::dontSendNotification);
        else if (property == MediaEntry::Ids::CoverArt || property == MediaEntry::Ids::coverImageRef)
            setUpImageButton (*imageButton, song.getCoverImage());
    }
    else if (hasCurrentSong && changed == currentSong.getTree())
    {
        setHighlighted (namesCurrentSong());
    }
}
