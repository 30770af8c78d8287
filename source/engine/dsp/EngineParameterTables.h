#pragma once

#include "engine/dsp/EngineParameterInfo.h"

#include <array>
#include <span>
#include <string_view>

/**
    The constant tables that describe every byte of the engine's sound records: the 128-byte
    SynthPatch of each melodic part, the 52-byte MixPatch, and the blocks the 903-byte kit record is
    built from (see KitRecordLayout).

    Records that describe the same parameter at different offsets (the engine's MixPatch and the
    device's mixer address map place tempo sync and pre-delay differently) are converted by
    parameter id, with findParameter, never by offset.
*/
namespace EngineParameters
{
    extern const std::array<EngineParameterInfo, 128> synthPatch;
    extern const std::array<EngineParameterInfo, 52>  mixPatch;
    extern const std::array<EngineParameterInfo, 20>  drumPatch;         // one synthesised drum's sound
    extern const std::array<EngineParameterInfo, 28>  sampleDrumPatch;   // one sample drum's sound
    extern const std::array<EngineParameterInfo, 8>   drumMix;           // mix of a synthesised or sample drum
    extern const std::array<EngineParameterInfo, 16>  cymbalPatch;       // one cymbal's sound
    extern const std::array<EngineParameterInfo, 12>  shakerPatch;       // the shaker's sound
    extern const std::array<EngineParameterInfo, 4>   instrumentMix;     // mix of a cymbal or the shaker

    /** The row whose id is the given property name, or -1 (reserved rows have no id). */
    int findParameter (EngineParameterTable table, std::string_view id);

    /** The range test of a block: the first row whose byte fails (reserved not 0, or out of range),
        or -1 when every row passes. A block shorter than its table fails at its first missing row. */
    int firstFailingRow (EngineParameterTable table, std::span<const uint8_t> block);
    bool isBlockInRange (EngineParameterTable table, std::span<const uint8_t> block);
}
