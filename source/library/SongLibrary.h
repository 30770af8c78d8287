#pragma once

#include "library/UuidIndex.h"
#include "shell/ValueTreeWrapper.h"

#include <functional>
#include <memory>

class MediaEntry;

/**
    Every song the program knows: "SongEntry" trees as children of a "SongLibrary" tree, in name
    order after sortSongs. Songs are identified by their "uuid" text (compared exactly); names need
    not be unique, but the library's own copies get unique ones. Message thread only.
*/
class SongLibrary : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "SongLibrary" };
    };

    SongLibrary();

    int getNumSongs() const                         { return tree.getNumChildren(); }
    juce::ValueTree getSongAt (int index) const;
    juce::ValueTree findByUuid (const juce::Uuid& uuid) const;
    /** Exact, case-sensitive name. */
    juce::ValueTree findByName (const juce::String& name) const;
    /** By uuid when it is not zero (no fallback to the name), else by a non-empty name. */
    juce::ValueTree getSong (const juce::Uuid& uuid, const juce::String& name) const;
    bool findSong (const juce::Uuid& uuid, const juce::String& name) const  { return getSong (uuid, name).isValid(); }
    bool containsUuid (const juce::Uuid& uuid) const            { return findByUuid (uuid).isValid(); }
    /** The entry is bound to a tree of its type and its uuid is listed. */
    bool containsEntry (const MediaEntry& entry) const;
    juce::ValueTree findIf (std::function<bool (const juce::ValueTree&)> predicate) const;
    /** Visits each song in order until the function returns false. */
    void forEachSong (std::function<bool (juce::ValueTree)> visit) const;
    bool hasSongNamed (const juce::String& name) const          { return findByName (name).isValid(); }
    /** The name, else "name (n)" within 62 characters; empty when every candidate is taken. */
    juce::String uniqueSongName (const juce::String& name) const;

    /** Appends the tree; neither its type nor duplicates are checked. */
    void addSong (juce::ValueTree song)             { tree.appendChild (song, nullptr); }
    /** Adds the song at its place in the name order (see insertChildInNameOrder), searching from
        where the song added before it went: a run of songs in name order costs a comparison or two
        each. */
    void insertSongInNameOrder (juce::ValueTree song);
    void removeSongAt (int index);
    void removeByUuid (const juce::Uuid& uuid);

    /** Natural order of the names, ignoring case; songs of equal names in any order. */
    void sortSongs();

    /** From now on songs are found by uuid through an index kept with the tree, not by walking
        the songs: for the manager's own library, which looks up every song of a scan. */
    void useUuidIndex();

    /** Saves a copy of the song under a unique name and a new uuid, neither factory nor
        read-only, in the user's "Songs" folder. `copy` gets the copy's file, the one written or
        the one that could not be (MediaEntry::save's failure then says why); it stays as it was
        when no file was chosen. The copy is not added here: the song manager lists the new file. */
    juce::Result duplicateSong (juce::ValueTree song, juce::File* copy = nullptr) const;

    /** Where a song of that name and uuid is saved in the user's "Songs" folder (made when
        missing): the name as a legal file name without path separators, "_", the uuid's 32
        digits, ".veltsong". */
    static juce::File userSongFile (const juce::String& name, const juce::Uuid& uuid);
    /** The user's "Songs" folder below Veltrano/Common in the Documents folder, made when missing:
        one of the folders the song manager watches. */
    static juce::File getUserSongsFolder();

private:
    // Lookups leave the tree as it is: the index is a cache.
    mutable std::unique_ptr<UuidIndex> uuidIndex;
    // Where the search for the next song added in name order starts; out of range at first.
    int insertionHint = -1;
};
