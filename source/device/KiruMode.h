#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

/**
    The device's parts and the device part table: every per-part datum of the program is keyed by
    ModeId, and every place that needs a part's name or colour looks it up here.

    The device numbers its parts the other way round: device part index = 3 - ModeId.
*/
namespace KiruMode
{
    enum ModeId : int
    {
        Invalid = -1,
        Drums   = 0,
        Bass    = 1,
        Chords  = 2,
        Lead    = 3,
        Mixer   = 4
    };

    struct ModeInfo
    {
        ModeId id;
        const char* pluralName;     // stored in trees and files
        const char* singularName;   // also accepted when reading a name
        juce::uint32 primaryColour;
        juce::uint32 secondaryColour;   // a darker shade of the primary colour
    };

    /** The table row of the id; the Invalid row for an id the table lacks. */
    const ModeInfo& getInfo (int id) noexcept;

    /** The plural name ("Invalid" for an id outside the table). */
    juce::String getName (int id);

    /** The id of the first row whose plural or singular name equals the text exactly; -1 when none. */
    ModeId fromName (const juce::String& name);

    /** Calls `visit` for Drums, Bass, Chords and Lead, in that order (nothing when it is empty). */
    void forEachPlayMode (std::function<void (ModeId)> visit);

    juce::Colour getPrimaryColour (int id);
    juce::Colour getSecondaryColour (int id);

    /** The device's own number of a part: 3 - id. */
    constexpr int toDevicePartIndex (int id) noexcept   { return 3 - id; }
}

/** The tree's "mode" property as text; empty when it has none. */
juce::String getModeProperty (const juce::ValueTree& tree);

/** For a "SynthPatch" tree, the part its "mode" names (-1 when none); for any other tree, Drums. */
KiruMode::ModeId getSynthPatchMode (const juce::ValueTree& tree);
