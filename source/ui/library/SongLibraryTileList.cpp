/*
 * Fills the song page with rows from the device tree's library and answers the filter's questions
 * about a song's category and tags. The constructor attaches the library, then listens and builds
 * the rows if a library tree is there. From then on the tree's callbacks add, remove or rebuild
 * rows, each after checking that the change concerns the library itself.
 */
#include "ui/library/SongLibraryTileList.h"

#include "library/SongManager.h"
#include "ui/library/NewLibraryTile.h"
#include "ui/library/SongLibraryTile.h"

SongLibraryTileList::SongLibraryTileList (juce::ValueTree applicationTree, juce::ValueTree device,
                                          TreeAction details, TreeAction actions, TreeAction newSong)
    : LibraryTileListRows (std::move (applicationTree), std::move (device), std::move (details), std::move (actions)),
      onNewSong (std::move (newSong))
{
    library.attachExisting (deviceTree);
    SongManager::bindViewModel (context, {}, deviceTree);

    // With no song library in the device tree, libraryTree stays invalid and nothing is built or
    // listened to here.
    if (library.getTree().hasType (SongLibrary::Ids::treeType))
    {
        libraryTree = library.getTree();
        libraryTree.addListener (this);
        rebuild();
    }
}

SongLibraryTileList::~SongLibraryTileList()
{
    // Listening ends before the tiles go, so no library change arrives at a list being taken
    // apart.
    libraryTree.removeListener (this);
    deleteAllTiles();
}

void SongLibraryTileList::addFixedTiles()
{
    addTile (std::make_unique<NewLibraryTile> (appTree, deviceTree, juce::translate ("New Song"), onNewSong));
}

bool SongLibraryTileList::matchesCategory (const juce::ValueTree& entry, const juce::String& token) const
{
    if (! token.containsChar (':'))
        return false;

    // Cuts at the first colon and keeps later ones: "a:b:c" asks for category "b:c". A token
    // without a colon has been turned down above.
    return isInCategory (entry, token.fromFirstOccurrenceOf (":", false, false));
}

void SongLibraryTileList::forEachEntry (const std::function<void (juce::ValueTree)>& visit) const
{
    library.forEachSong ([&visit] (juce::ValueTree song)
    {
        visit (std::move (song));
        return true;
    });
}

bool SongLibraryTileList::matchesSearch (const juce::ValueTree& entry, const juce::String& term) const
{
    // Tags are stored with their "#", terms come without it.
    return MediaEntry (entry).hasTag ("#" + term);
}

std::unique_ptr<LibraryTileBase> SongLibraryTileList::createTile (juce::ValueTree entry, juce::ValueTree applicationTree,
                                                                  juce::ValueTree device)
{
    return std::make_unique<SongLibraryTile> (std::move (entry), std::move (applicationTree), std::move (device),
                                              onShowDetails, onShowActions);
}

void SongLibraryTileList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The listener hears the whole subtree, so children added inside a song arrive here as well
    // and must not become rows.
    if (parent != libraryTree || ! child.hasType (SongEntry::Ids::treeType))
        return;

    addTileIfMatching (child);
    fitToContent();
}

void SongLibraryTileList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != libraryTree || ! child.hasType (SongEntry::Ids::treeType))
        return;

    removeTileOf (child);
    fitToContent();
}

void SongLibraryTileList::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // A move can shift several rows at once, so the rows are built anew in the library's order.
    if (parent == libraryTree)
        rebuild();
}
