#pragma once

#include "library/UuidIndex.h"
#include "shell/ValueTreeWrapper.h"
#include "device/KiruMode.h"

#include <array>
#include <map>

class PresetEntry;

/**
    The catalogue of every preset known on the computer and on the connected device: a
    "PresetLibrary" tree with one "PresetList" per play mode (Drums, Bass, Chords, Lead), made when
    the tree is created. Lists are found by their "mode", not by position. Lives in the device
    type's run-time tree and is rebuilt at every start. Message thread only; nothing logs.
*/
class PresetLibrary : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "PresetLibrary" };
    };

    PresetLibrary();

    /** From now on presets are found by uuid through an index per list kept with the tree, not by
        walking the lists: for the manager's own library, which looks up every preset of a scan. */
    void useUuidIndex()                                 { indexing = true; }

    juce::ValueTree getListForModeName (const juce::String& modeName) const;
    /** The list of the id's plural name: none for -1 and for the mixer. */
    juce::ValueTree getListForMode (KiruMode::ModeId modeId) const;

    /** Appends the preset's tree itself to the mode's list, unless it is already there. */
    void addPresetToMode (const PresetEntry& entry, KiruMode::ModeId modeId);
    /** addPresetToMode, but at the preset's place in the list's name order. */
    void insertPresetInMode (const PresetEntry& entry, KiruMode::ModeId modeId);
    /** Files the preset under the mode its file's folder is named after ("Drum", "Bass", "Chord",
        "Lead", plural names too); its own "mode" plays no part. */
    void addPresetFromFolder (const PresetEntry& entry);
    /** The mode of the folder of the file that a "url" text names (the folder's name without its
        extension, as addPresetFromFolder reads it); KiruMode::Invalid for any other. */
    static KiruMode::ModeId modeOfFolderInUrl (const juce::String& urlText);
    /** addPresetFromFolder, but at the preset's place in the list's name order (see
        insertChildInNameOrder): how the scan files presets, so that no sort has to move them. */
    void insertPresetFromFolder (const PresetEntry& entry);

    /** Bound, with a uuid and a mode, and in the list of its own mode. */
    bool containsPreset (const PresetEntry& entry) const;
    bool containsUuidInMode (KiruMode::ModeId modeId, const juce::Uuid& uuid) const;

    void removePreset (const PresetEntry& entry);
    void removePresetFromAllLists (const juce::Uuid& uuid);
    /** The first preset with the uuid in any list; invalid when none. */
    juce::ValueTree findPresetByUuid (const juce::Uuid& uuid) const;

    void sortListForMode (KiruMode::ModeId modeId);
    void sortAllLists();

protected:
    void initialiseNewTree() override;

private:
    /** The list's first preset with the uuid, through its index when indexing. */
    juce::ValueTree findInList (const juce::ValueTree& listTree, const juce::Uuid& uuid) const;
    void addToList (const PresetEntry& entry, KiruMode::ModeId modeId, bool inNameOrder);
    static KiruMode::ModeId modeOfFolder (const PresetEntry& entry);

    bool indexing = false;
    // Per play mode: where the search for the next preset filed in name order starts (see
    // insertChildInNameOrder); out of range at first.
    std::array<int, 4> insertionHints { -1, -1, -1, -1 };
    // One per list, by the list's "mode"; lookups leave the tree as it is: the indexes are a cache.
    mutable std::map<juce::String, UuidIndex> indexes;
};
