#pragma once

#include "shell/ValueTreeWrapper.h"
#include "device/KiruMode.h"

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

    juce::ValueTree getListForModeName (const juce::String& modeName) const;
    /** The list of the id's plural name: none for -1 and for the mixer. */
    juce::ValueTree getListForMode (KiruMode::ModeId modeId) const;

    /** Appends the preset's tree itself to the mode's list, unless it is already there. */
    void addPresetToMode (const PresetEntry& entry, KiruMode::ModeId modeId);
    /** Files the preset under the mode its file's folder is named after ("Drum", "Bass", "Chord",
        "Lead", plural names too); its own "mode" plays no part. */
    void addPresetFromFolder (const PresetEntry& entry);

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
};
