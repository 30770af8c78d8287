#pragma once

#include "shell/TreeProperty.h"

/**
    The preset file the program last assigned to each of the device's preset slots, per part
    (type "PelundLoadedPresets", a child of the device tree): the lists "DrumLoadedPresets",
    "BassLoadedPresets", "ChordLoadedPresets", "LeadLoadedPresets", each of 8 "LoadedPreset"
    children holding "PresetFilenameProperty". Mode 1 is Bass, 2 Chords, 3 Lead, any other the
    drums. A preset is always recorded in slot 1 of its part's list.
*/
class PelundLoadedPresets : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType       { "PelundLoadedPresets" };
        static inline const juce::Identifier drumList       { "DrumLoadedPresets" };
        static inline const juce::Identifier bassList       { "BassLoadedPresets" };
        static inline const juce::Identifier chordList      { "ChordLoadedPresets" };
        static inline const juce::Identifier leadList       { "LeadLoadedPresets" };
        static inline const juce::Identifier loadedPreset   { "LoadedPreset" };
        static inline const juce::Identifier presetFilename { "PresetFilenameProperty" };
    };

    static constexpr int numSlots = 8;

    PelundLoadedPresets();
    ~PelundLoadedPresets() override;

    /** The file name of the mode's slot; empty when the slot or its name is missing. */
    juce::String getSlotFileName (int mode, int slot) const;

    /** Records the name in slot 1 of the mode's list; listeners hear it when it changed. */
    void setSlotFileName (int mode, const juce::String& fileName);

    static const juce::Identifier& listTypeForMode (int mode);

protected:
    void initialiseNewTree() override;
};
