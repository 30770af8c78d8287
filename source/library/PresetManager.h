#pragma once

#include "library/MediaManager.h"
#include "library/PresetLibrary.h"

class PresetEntry;

/**
    Keeps the preset library in step with the ".veltpreset" files of the watched folders and with
    the device's listings: each file is recorded in "PresetLocations" and filed under the play mode
    its folder is named after ("Drum", "Bass", "Chord", "Lead"); a preset known only on the device
    gets a placeholder entry; entries whose files are gone are dropped; the lists stay sorted by
    name. The scan jobs parse the files; a file that is no preset XML, or is refused for holding a
    DTD or an entity declaration, is logged as corrupted and stays out of the library.
*/
class PresetManager : public MediaManager
{
public:
    /** The locations bind to the "PresetLocations" child the device instance made in the
        persistent device-type tree; the library binds to (or makes) the "PresetLibrary" child of
        the runtime device-type tree. */
    PresetManager (juce::ValueTree persistentTree, juce::ValueTree runtimeTree, juce::ThreadPool& pool);
    ~PresetManager() override;

    /** Records the copy; a local file is loaded into the library, a device copy whose uuid the
        mode's list lacks becomes a placeholder named after its file, without content
        (PresetEntry::makeDeviceStandIn), at its place in the list's name order. */
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode) override;
    void addFileToLibrary (const juce::File& file) override;
    void sortLibrary() override                         { library.sortAllLists(); }
    void pruneLibrary() override;
    juce::Identifier getEntryType() const override      { return entryType; }

    PresetLibrary& getLibrary() noexcept                { return library; }

    static inline const juce::Identifier entryType { "PresetEntry" };
    static inline const juce::Identifier locationsType { "PresetLocations" };

protected:
    void addLoadedEntry (juce::ValueTree entryTree) override;

private:
    PresetLibrary library;
};
