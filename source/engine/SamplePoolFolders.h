#pragma once

#include "engine/SampleSetUtilities.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/**
    Where the files of a sample set lie: the pool directories, in which a pool is a folder of its
    own name (or the directory itself when it bears that name), the name of the user's pool, and
    the set's local folder. Every name taken from a set (pool, subdirectory, file name) is used
    only as one path component, so a set never reaches outside its folders.
*/
class SamplePoolFolders
{
public:
    /** Appends a folder in which pools are looked for, unless it is already listed. */
    void addPoolDirectory (const juce::String& path)    { poolDirectories.addIfNotAlreadyThere (path); }
    const juce::StringArray& getPoolDirectories() const noexcept   { return poolDirectories; }

    void setUserPoolName (const juce::String& name)     { userPoolName = name; }
    const juce::String& getUserPoolName() const noexcept { return userPoolName; }

    /** The first pool folder of that name among the pool directories; an empty path when none. */
    juce::File findPoolDirectory (const juce::String& name) const;

    /** The pool a folder is, when it lies directly in one of the pool directories; else empty. */
    juce::String poolNameOf (const juce::File& folder) const;

    /** The folder a SampledSound's file lies in: its pool (and subdirectory), or the set's
        localDirectory. ok is false, and the folder the working directory, when there is none or
        a name is no single path component. */
    juce::File folderOf (const juce::ValueTree& sound, const juce::ValueTree& sampleSet, bool& ok) const;

    /** A name that stays inside its folder: not empty, not "." or "..", no separator. */
    static bool isSinglePathComponent (const juce::String& name);

    /** The path as a file when it is absolute; an empty path otherwise. */
    static juce::File absoluteFile (const juce::String& path);

private:
    juce::StringArray poolDirectories;
    juce::String userPoolName { SampleSetUtilities::userPoolName };
};
