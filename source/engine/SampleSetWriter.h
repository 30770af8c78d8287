#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class FileReplacement;
class SamplePoolFolders;
class SampleSetManager;

/**
    Writes the samples of a sample-set manager's set as 16-bit mono WAV files, for a preset that
    stores the set: into a pool folder (a folder directly in one of the pool directories: into a
    subfolder named after the set) or a local folder, and gives back the tree the preset stores.

    A set is written whole or not at all: every file is written beside its place first and takes
    it only once all are written. A failure (a full disk, a folder that cannot be made) is
    reported through the manager with the file and why, removes the files new to the folder and
    leaves the earlier ones byte for byte; the live tree keeps its names.

    It reads the set through the manager's public face (its tree, its slots' audio, its name) and
    writes the names it gives the files into the live tree unheard by the manager. On the
    manager's thread.
*/
class SampleSetWriter
{
public:
    SampleSetWriter (SampleSetManager& manager, const SamplePoolFolders& folders);

    /** The tree a preset stores (no localDirectory, no import children); an invalid tree when
        the write failed (getLastResult says why) or, with nothing failed, when there is no set. */
    juce::ValueTree write (const juce::String& folder);

    /** How the last write ended: ok, or why it failed, as a file replacement says it
        ("Cannot write "<path>": No space left on device"). */
    juce::Result getLastResult() const      { return last.result; }

    /** Takes back the files the last write added (the files it created, and its folder when it
        made it and nothing else came into it). Files it replaced keep their new content. */
    void removeLastWrite();

private:
    /** Where the files go: the folder, and when it is a pool, the pool and the set's subfolder
        in it (the folder is then that subfolder). */
    struct Target
    {
        juce::File folder;
        juce::String poolName, subName;
    };

    /** One sound written beside its place, and the name it takes once the whole set is in. */
    struct Planned
    {
        juce::ValueTree sound;
        juce::String fileName;
        bool rename = false;
        std::unique_ptr<FileReplacement> out;
    };

    Target targetOf (const juce::File& folder) const;
    /** Every sound of the set that goes to the target, written beside its place; stops at the
        first failure. */
    std::vector<Planned> writeBeside (const juce::ValueTree& set, const Target& target);
    /** The names of the written set in the live tree: its folder, and each sound's pool and file
        name. */
    void nameSounds (juce::ValueTree& set, const juce::String& path, const Target& target, std::vector<Planned>& planned);
    /** In a local folder, the WAV files of this writer's naming that no sound names any more. */
    void removeStaleFiles (const juce::ValueTree& set, const juce::File& folder) const;
    juce::ValueTree storedTree (const juce::ValueTree& set, const Target& target) const;

    /** Writes the slot's samples into the replacement, not yet in place; the first failure. */
    juce::Result writeSoundFile (FileReplacement& out, int slot);
    void fail (const juce::File& file, const juce::Result& failure);

    SampleSetManager& manager;
    const SamplePoolFolders& folders;

    /** What the last write did: how it ended, the files it created, the folder it made. */
    struct LastWrite
    {
        juce::Result result = juce::Result::ok();
        juce::Array<juce::File> created;
        juce::File madeFolder;
    };
    LastWrite last;
};
