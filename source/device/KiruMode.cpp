/*
 * Looks up the names and colours of modes in one constant table, and reads a patch tree's mode
 * from its text property. Lookups do not fail: an unknown id or name ends at Invalid.
 */
#include "device/KiruMode.h"

#include "device/KiruSynthPatch.h"

namespace KiruMode
{
    namespace
    {
        // The Invalid row comes first: it is the fall-back of every lookup by id.
        constexpr ModeInfo partTable[] = {
            { Invalid, "Invalid", "Invalid", 0x00000000, 0x00000000 },
            { Drums,   "Drums",   "Drum",    0xff19dcb4, 0xff08a368 },
            { Bass,    "Bass",    "Bass",    0xff5028f5, 0xff1f108e },
            { Chords,  "Chords",  "Chord",   0xffffa019, 0xffe2770c },
            { Lead,    "Lead",    "Lead",    0xffeb5aaf, 0xffbc2682 },
            { Mixer,   "Mixer",   "Mixer",   0xffeb5aaf, 0xffbc2682 },
        };
    }

    const ModeInfo& getInfo (int id) noexcept
    {
        for (const auto& row : partTable)
            if (row.id == id)
                return row;

        return partTable[0];
    }

    juce::String getName (int id)
    {
        return getInfo (id).pluralName;
    }

    // Matches exactly, case included, on either name: "Drum" and "Drums" both give Drums.
    ModeId fromName (const juce::String& name)
    {
        for (const auto& row : partTable)
            if (name == row.pluralName || name == row.singularName)
                return row.id;

        return Invalid;
    }

    // Visits in this fixed order, leaving out Invalid and Mixer. An empty function is refused
    // first, since calling it would throw.
    void forEachPlayMode (std::function<void (ModeId)> visit)
    {
        if (! visit)
            return;

        for (auto id : { Drums, Bass, Chords, Lead })
            visit (id);
    }

    // Lead and Mixer share both colours, so a colour does not identify a mode; Invalid is fully
    // transparent.
    juce::Colour getPrimaryColour (int id)     { return juce::Colour (getInfo (id).primaryColour); }
    juce::Colour getSecondaryColour (int id)   { return juce::Colour (getInfo (id).secondaryColour); }
}

juce::String getModeProperty (const juce::ValueTree& tree)
{
    return tree.getProperty (KiruSynthPatch::Ids::mode, juce::String()).toString();
}

// A tree of another type, an invalid one included, counts as Drums, whereas a synth patch with a
// missing or unknown mode gives Invalid.
KiruMode::ModeId getSynthPatchMode (const juce::ValueTree& tree)
{
    return tree.hasType (KiruSynthPatch::Ids::treeType) ? KiruMode::fromName (getModeProperty (tree)) : KiruMode::Drums;
}
