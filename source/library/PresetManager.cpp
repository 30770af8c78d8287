/*
 * Keeps two routes into the library apart: a local file is loaded through the base class, while a
 * device URL becomes an entry without content. Either way the location is recorded first. A loaded
 * entry replaces one the library already contains, and pruning later walks each mode's list and
 * drops what has lost its file.
 */
#include "library/PresetManager.h"

#include "library/PresetEntry.h"
#include "library/PresetList.h"

PresetManager::PresetManager (juce::ValueTree persistentTree, juce::ValueTree runtimeTree, juce::ThreadPool& pool)
    : MediaManager (pool, ".veltpreset", entryReader (entryType), locationsType,
                    std::move (persistentTree), "PresetManager", "preset",
                    [] (const juce::File& file) { return (int) KiruMode::fromName (file.getParentDirectory().getFileNameWithoutExtension()); })
{
    // The library has to be attached before its tree is passed on below.
    library.attach (runtimeTree, true);
    library.useUuidIndex();
    setLibraryTree (library.getTree());
}

PresetManager::~PresetManager()
{
    // Members are destroyed before the base class, so the base lets go of the tree while the
    // library still exists.
    setLibraryTree ({});
}

void PresetManager::fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode)
{
    // The cast keeps the low 16 bits: 0x12345 is recorded as 0x2345.
    locations->addUrl (uuid, url, static_cast<std::uint16_t> (crc));

    if (url.isLocalFile())
    {
        addFileToLibrary (url.getLocalFile());
        return;
    }

    if (library.containsUuidInMode (mode, uuid))
        return;

    // At its place in the name order, as the scan files presets: the sort after a listing then
    // finds the list in order and moves nothing.
    library.insertPresetInMode (PresetEntry (PresetEntry::makeDeviceStandIn (url, uuid, nameFromDeviceUrl (url))), mode);
}

void PresetManager::addFileToLibrary (const juce::File& file)
{
    loadIntoLibrary (file);
}

void PresetManager::addLoadedEntry (juce::ValueTree entryTree)
{
    const PresetEntry entry (entryTree);

    if (library.containsPreset (entry))
        library.removePreset (entry);

    library.insertPresetFromFolder (entry);
}

void PresetManager::pruneLibrary()
{
    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode)
    {
        const auto list = library.getListForMode (mode);

        // Leaves the lambda, so the remaining modes are still pruned.
        if (! list.isValid())
            return;

        PresetList presets (list);

        // Counts down, because a removal shifts the later children: removing 2 of 0 to 4 leaves 1
        // and 0 in place.
        for (int i = list.getNumChildren(); --i >= 0;)
        {
            const auto child = list.getChild (i);

            if (! child.isValid())
            {
                presets.removePresetAt (i);
                continue;
            }

            if (hasLostItsLocalFile (child))
                presets.removePresetAt (i);
        }
    });
}
