/*
 * Keeps four lists of eight slots, picked by mode, and stores a preset file name on a slot.
 * Reading takes a slot index, writing has a fixed one.
 */
#include "device/PelundLoadedPresets.h"

PelundLoadedPresets::PelundLoadedPresets()
    : ValueTreeWrapper (Ids::treeType)
{
}

PelundLoadedPresets::~PelundLoadedPresets() = default;

const juce::Identifier& PelundLoadedPresets::listTypeForMode (int mode)
{
    switch (mode)
    {
        case 1:  return Ids::bassList;
        case 2:  return Ids::chordList;
        case 3:  return Ids::leadList;
        default: return Ids::drumList;
    }
}

juce::String PelundLoadedPresets::getSlotFileName (int mode, int slot) const
{
    // JUCE gives an invalid tree for a missing list or an index out of range, so the lookups chain
    // without checks.
    return readValue<juce::String> (tree.getChildWithName (listTypeForMode (mode)).getChild (slot), Ids::presetFilename);
}

void PelundLoadedPresets::setSlotFileName (int mode, const juce::String& fileName)
{
    if (auto slot = tree.getChildWithName (listTypeForMode (mode)).getChild (1); slot.isValid())
        setValueOnTree (fileName, slot, Ids::presetFilename, true);
}

void PelundLoadedPresets::initialiseNewTree()
{
    for (const auto* listType : { &Ids::drumList, &Ids::bassList, &Ids::chordList, &Ids::leadList })
    {
        // The list gets its slots before it joins the tree, which therefore receives it complete.
        juce::ValueTree list (*listType);

        for (int i = 0; i < numSlots; ++i)
            list.appendChild (juce::ValueTree (Ids::loadedPreset), nullptr);

        tree.appendChild (list, nullptr);
    }
}
