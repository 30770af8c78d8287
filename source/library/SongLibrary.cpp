/*
 * Looks up, orders, removes and copies the songs held as children of one tree. Lookups by uuid,
 * name or predicate return the child itself, or an invalid tree when nothing matches, and the
 * removal and naming methods build on them. Duplicating a song works on a deep copy and writes a
 * file, leaving the list unchanged.
 */
#include "library/SongLibrary.h"

#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"

SongLibrary::SongLibrary()
    : ValueTreeWrapper (Ids::treeType)
{
}

juce::ValueTree SongLibrary::getSongAt (int index) const
{
    return juce::isPositiveAndBelow (index, tree.getNumChildren()) ? tree.getChild (index) : juce::ValueTree();
}

juce::ValueTree SongLibrary::findByUuid (const juce::Uuid& uuid) const
{
    // The index gets the tree on each call; without an index the children are walked, so callers
    // may use either mode.
    return uuidIndex != nullptr ? uuidIndex->find (tree, uuid) : findChildByUuid (uuid);
}

void SongLibrary::useUuidIndex()
{
    // Calling this again keeps the index already built.
    if (uuidIndex == nullptr)
        uuidIndex = std::make_unique<UuidIndex>();
}

juce::ValueTree SongLibrary::findByName (const juce::String& name) const
{
    return findIf ([&name] (const juce::ValueTree& song) { return song.getProperty (SharedIds::name).toString() == name; });
}

juce::ValueTree SongLibrary::getSong (const juce::Uuid& uuid, const juce::String& name) const
{
    if (! uuid.isNull())
        return findByUuid (uuid);

    return name.isNotEmpty() ? findByName (name) : juce::ValueTree();
}

bool SongLibrary::containsEntry (const MediaEntry& entry) const
{
    return entry.getTree().hasType (entry.getType()) && containsUuid (entry.getUuid());
}

juce::ValueTree SongLibrary::findIf (std::function<bool (const juce::ValueTree&)> predicate) const
{
    // An empty predicate would throw when called, so it counts as no match.
    if (predicate)
        for (const auto& song : tree)
            if (predicate (song))
                return song;

    return {};
}

void SongLibrary::forEachSong (std::function<bool (juce::ValueTree)> visit) const
{
    if (visit && tree.isValid())
        forEachChild (tree, std::move (visit));
}

juce::String SongLibrary::uniqueSongName (const juce::String& name) const
{
    return makeUniqueName (name, [this] (const juce::String& candidate) { return hasSongNamed (candidate); });
}

void SongLibrary::removeSongAt (int index)
{
    if (juce::isPositiveAndBelow (index, tree.getNumChildren()))
        tree.removeChild (index, nullptr);
}

void SongLibrary::removeByUuid (const juce::Uuid& uuid)
{
    if (auto song = findByUuid (uuid); song.isValid())
        tree.removeChild (song, nullptr);
}

void SongLibrary::insertSongInNameOrder (juce::ValueTree song)
{
    // The hint points just behind the inserted song: one placed at 4 makes the next search start
    // at 5. Removals and sorts do not reset it, so it is only a starting point and not a known
    // position.
    insertionHint = insertChildInNameOrder (tree, std::move (song), insertionHint) + 1;
}

void SongLibrary::sortSongs()
{
    sortChildrenByName (tree);
}

juce::Result SongLibrary::duplicateSong (juce::ValueTree song, juce::File* copyFile) const
{
    if (! song.hasType (SongEntry::Ids::treeType))
        return juce::Result::fail ("no song was given");

    const SongEntry original (song);
    const auto newName = uniqueSongName (original.getName());

    if (newName.isEmpty())
        return juce::Result::fail ("no free name was found for the copy of " + original.getName());

    // The deep copy comes first, so the new name, uuid and flags never reach the listed song.
    SongEntry copy (original.getTree().createCopy());
    copy.setName (newName);
    copy.setUuid (juce::Uuid());
    copy.setFactory (false);
    copy.setReadOnly (false);

    // The uuid must be set before this, because it becomes part of the file name.
    const auto file = userSongFile (newName, copy.getUuid());
    copy.setUrl (file);

    if (copyFile != nullptr)
        *copyFile = file;

    return copy.save (file);
}

// The uuid keeps files apart when different names become the same legal name: "Mix 1/2" and "Mix
// 12" both start with "Mix 12".
juce::File SongLibrary::userSongFile (const juce::String& name, const juce::Uuid& uuid)
{
    // The name comes from the user: it must not lead the file out of the folder.
    return getUserSongsFolder().getChildFile (juce::File::createLegalFileName (name).removeCharacters ("/\\")
                                + "_" + uuid.toString() + ".veltsong");
}

juce::File SongLibrary::getUserSongsFolder()
{
    return Pathfinder::getSongsFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), true);
}
