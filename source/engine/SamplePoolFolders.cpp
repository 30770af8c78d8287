/*
 * Resolves the pool, subdirectory and local directory names of a sample set to folders on disk.
 * folderOf is the main path: it looks a named pool up through findPoolDirectory and uses the local
 * directory only when no pool is named. Names are checked with isSinglePathComponent before they
 * are joined to a folder, and relative base paths are dropped by absoluteFile.
 */
#include "engine/SamplePoolFolders.h"

juce::File SamplePoolFolders::absoluteFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

bool SamplePoolFolders::isSinglePathComponent (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".."
           && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
}

juce::File SamplePoolFolders::findPoolDirectory (const juce::String& name) const
{
    if (! isSinglePathComponent (name))
        return {};
    for (const auto& path : poolDirectories)
    {
        const auto d = absoluteFile (path);
        if (d == juce::File())
            continue;
        // A listed directory called Drums is itself the pool Drums, while the pool Bass is looked
        // for inside it. The first existing folder wins, so the order of the list matters.
        const auto candidate = d.getFileName() == name ? d : d.getChildFile (name);
        if (candidate.isDirectory())
            return candidate;
    }
    return {};
}

juce::String SamplePoolFolders::poolNameOf (const juce::File& folder) const
{
    for (const auto& d : poolDirectories)
        if (juce::File::isAbsolutePath (d) && juce::File (d) == folder.getParentDirectory())
            return folder.getFileName();
    return {};
}

juce::File SamplePoolFolders::folderOf (const juce::ValueTree& sound, const juce::ValueTree& sampleSet, bool& ok) const
{
    using Ids = SampleSetUtilities;

    ok = true;
    const auto pool = sound[Ids::poolId].toString();
    juce::File folder;
    if (pool.isNotEmpty())
    {
        folder = findPoolDirectory (pool);
        const auto sub = sound[Ids::subdirectoryId].toString();
        if (sub.isNotEmpty())
        {
            // A bad subdirectory name clears ok but leaves the pool folder as the result, so
            // callers must test ok and not the folder.
            if (! isSinglePathComponent (sub))
                ok = false;
            else if (folder != juce::File())
                folder = folder.getChildFile (sub);
        }
    }
    else
        folder = absoluteFile (sampleSet[Ids::localDirectoryId].toString());

    if (folder == juce::File())
    {
        // A named pool that is not found also ends here, without trying the local directory. The
        // working directory only gives the caller a path to show in its error.
        ok = false;
        folder = juce::File::getCurrentWorkingDirectory();
    }
    return folder;
}
