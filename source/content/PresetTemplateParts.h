#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    Turns a preset tree from the device form into the file form, in place:
    - every "SeekerEntry" of its "SeekerList" child is decoded (SeekerEntry::fromSeekerData) and
      the list ends with one new Compatibility child (1.0);
    - every entry of its "ModifierList" child is decoded (ModifierEntry::fromModifierData) and filed
      under its chainIndex; one "ModifierChain" per chain index, in ascending order, is appended to
      the preset with its entries in list order and a Compatibility child (1.0) after them;
    - the "ModifierList" child is removed.
    A missing SeekerList or ModifierList is not created. Returns the preset tree.
*/
juce::ValueTree copySeekersAndModifiers (juce::ValueTree preset);

/**
    The template a new preset is made from (the sample importer keeps one): a deep copy of a preset
    tree, converted to the file form once and handed out as a new deep copy on every call, so that
    neither the given template nor the kept one ever changes through what a caller does with its
    copy, and two presets made from it never share a tree. Callers pass a preset's tree.
*/
class PresetTemplateParts
{
public:
    PresetTemplateParts() = default;

    /** Keeps a deep copy of the preset tree. */
    void setTemplate (const juce::ValueTree& presetTree);

    /** A new deep copy of the kept tree after copySeekersAndModifiers (run on the first call). */
    juce::ValueTree getConvertedTemplate();

private:
    juce::ValueTree templateTree;
    bool converted = false;

    JUCE_DECLARE_NON_COPYABLE (PresetTemplateParts)
};
