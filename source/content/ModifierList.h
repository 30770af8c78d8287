#pragma once

#include "content/ChildListWrapper.h"

#include <vector>

/**
    The device form of a mode's modifiers, in a "ModifierList" tree: a flat list of "ModifierEntry"
    children in device order (the song edit buffer and new presets keep this form). No
    Compatibility child and no defaults. Excluded entries (see ModifierEntry) are left out of active
    counts and collected records.
*/
class ModifierList : public ChildListWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "ModifierList" };
    };

    ModifierList();

    /** A new, empty, parentless list. */
    static juce::ValueTree create();

    /** The first entry with both indices, else an invalid tree. */
    juce::ValueTree getEntry (int chainIndex, int prioIndex) const;
    int getNumActiveEntries() const;
    std::vector<juce::String> getModifierData() const;

    /** Replaces every child by one new entry per record text, in order; the texts are stored as
        they are, not decoded. */
    void setFromModifierData (const std::vector<juce::String>& records);
};
