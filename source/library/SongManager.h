#pragma once

#include "library/MediaManager.h"
#include "library/SongLibrary.h"

class SongEntry;

/**
    Keeps the song library in step with the ".veltsong" files of the watched folders and with the
    device's listings: each copy is recorded in "SongLocations"; a local file is loaded into the
    library (replacing the entry of the same uuid); a song known only on the device gets a stub
    named after its file; songs whose local files are gone are dropped; the library stays sorted by
    name. The scan jobs parse the files; one that is no song XML, or is refused for holding a DTD or
    an entity declaration, is logged as corrupted and stays out of the library.
*/
class SongManager : public MediaManager
{
public:
    /** The locations bind to the given "SongLocations" tree (or its child of that type) without
        making one; the library binds to the "SongLibrary" tree, made as a child when missing. */
    SongManager (juce::ValueTree songLocationsTree, juce::ValueTree songLibraryTree, juce::ThreadPool& pool);
    ~SongManager() override;

    /** Records the copy; a local file is loaded, a device copy whose uuid the library lacks
        becomes a stub: a new song with the URL, the uuid and the file name's text before its last
        "_" as its name. The mode is not used. */
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode) override;
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc)   { fileFound (url, uuid, crc, KiruMode::Invalid); }
    void addFileToLibrary (const juce::File& file) override;
    void sortLibrary() override                         { library.sortSongs(); }
    void pruneLibrary() override;
    juce::Identifier getEntryType() const override      { return entryType; }

    SongLibrary& getLibrary() noexcept                  { return library; }

    static inline const juce::Identifier entryType { "SongEntry" };
    static inline const juce::Identifier locationsType { "SongLocations" };

protected:
    void addLoadedEntry (juce::ValueTree entryTree) override;

private:
    SongLibrary library;
};
