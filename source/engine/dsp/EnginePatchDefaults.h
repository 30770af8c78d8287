#pragma once

#include <array>
#include <cstdint>

/**
    The records the engine starts with: the SynthPatch of each melodic part, the MixPatch (also the
    base every MixPatch read starts from), the kit record, and the SynthPatch of a new sample
    instrument. Built once, by parameter id, from the tables.
*/
namespace EnginePatchDefaults
{
    const std::array<uint8_t, 128>& synthPatch();
    const std::array<uint8_t, 52>& mixPatch();
    const std::array<uint8_t, 903>& kitRecord();
    const std::array<uint8_t, 128>& samplePatch();

    /** MIDI notes of the 25 kit instruments, in instrument order (also restored before a kit is
        read). */
    const std::array<uint8_t, 25>& kitMidiNotes();
}
