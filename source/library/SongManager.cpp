/*
 * Turns files and device listings into library entries. Each find is recorded as a location first;
 * a local file then goes through the loader and arrives in addLoadedEntry, while a device copy
 * adds a stub only if its uuid is new.
 */
#include "library/SongManager.h"

#include "library/SongEntry.h"

SongManager::SongManager (juce::ValueTree songLocationsTree, juce::ValueTree songLibraryTree, juce::ThreadPool& pool)
    : MediaManager (pool, ".veltsong", entryReader (entryType), locationsType,
                    std::move (songLocationsTree), "SongManager", "song")
{
    library.attach (songLibraryTree, true);
    library.useUuidIndex();
    setLibraryTree (library.getTree());
}

SongManager::~SongManager()
{
    // The base class outlives the library member, so it lets go of the tree here first.
    setLibraryTree ({});
}

void SongManager::fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId)
{
    locations->addUrl (uuid, url, static_cast<std::uint16_t> (crc));

    if (url.isLocalFile())
    {
        addFileToLibrary (url.getLocalFile());
        return;
    }

    if (library.containsUuid (uuid))
        return;

    SongEntry stub;
    stub.setUrl (url);
    stub.setName (nameFromDeviceUrl (url));
    stub.setUuid (uuid);
    // The stub is appended at the end; sortLibrary puts it in name order.
    library.addSong (stub.getTree());
}

void SongManager::addFileToLibrary (const juce::File& file)
{
    loadIntoLibrary (file);
}

void SongManager::addLoadedEntry (juce::ValueTree entryTree)
{
    const SongEntry song (entryTree);
    const auto uuid = song.getUuid();

    if (library.containsUuid (uuid))
        library.removeByUuid (uuid);

    library.insertSongInNameOrder (song.getTree());
}

void SongManager::pruneLibrary()
{
    // Counting down keeps the indexes still to visit valid after a removal.
    for (int i = library.getNumSongs(); --i >= 0;)
    {
        const auto song = library.getSongAt (i);

        if (! song.hasType (entryType) || hasLostItsLocalFile (song))
            library.removeSongAt (i);
    }
}
