/*
 * Builds the engine's starting records as byte arrays, with positions taken from the parameter
 * tables and the kit layout. Each record is filled once, from a zeroed array, on the first call of
 * its accessor, which from then on returns a reference to the same constant bytes. Values come
 * either as id and value pairs, which setById looks up, or as bare lists, which setInRowOrder lays
 * over a table's rows. The kit record is put together block by block from several tables and also
 * takes in the notes of kitMidiNotes.
 */
#include "engine/dsp/EnginePatchDefaults.h"

#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/KitRecordLayout.h"

#include <cassert>
#include <initializer_list>
#include <utility>

namespace
{
    using Values = std::initializer_list<std::pair<const char*, int>>;

    /** Writes each (id, value) at its row in the block starting at `offset`; signed values are
        stored in two's complement. */
    template <size_t Size>
    void setById (std::array<uint8_t, Size>& record, EngineParameterTable table, int offset, Values values)
    {
        for (const auto& [id, value] : values)
        {
            // The lookup gives a row within the table, and offset moves it to the block's place in
            // the record: row 3 of a block at 100 is byte 103. The caller must keep the whole
            // block inside the record, as the write is not bounds-checked.
            const int row = EngineParameters::findParameter (table, id);
            assert (row >= 0);

            // With asserts compiled out, an unknown id is skipped and its byte keeps its value;
            // row -1 would otherwise write the byte before the block.
            if (row >= 0)
                record[static_cast<size_t> (offset + row)] = static_cast<uint8_t> (value);
        }
    }

    /** The values of a block in its table's row order, reserved rows skipped. */
    template <size_t Size>
    void setInRowOrder (std::array<uint8_t, Size>& record, EngineParameterTable table, int offset,
                        std::initializer_list<int> values)
    {
        auto value = values.begin();

        // A value is used up only when a row takes it, so the list must give the non-reserved rows
        // in order from the first; one left out in the middle shifts every later value. With rows
        // A, reserved, B and the list 5, -14, row 0 gets 5 and row 2 gets 242. A short list leaves
        // the remaining rows untouched, and surplus values are dropped.
        for (size_t row = 0; row < table.size() && value != values.end(); ++row)
            if (! table[row].isReserved())
                record[static_cast<size_t> (offset) + row] = static_cast<uint8_t> (*value++);
    }
}

namespace EnginePatchDefaults
{
    const std::array<uint8_t, 128>& synthPatch()
    {
        // A function-local static is initialised once, even if several threads make the first call
        // together, and the returned reference stays valid until static objects are destroyed at
        // exit.
        static const auto record = []
        {
            std::array<uint8_t, 128> bytes {};
            // The pairs may stand in any order, and an id not listed keeps 0. The one negative
            // entry, modSource3_3Weight at -40, is stored as 216.
            setById (bytes, EngineParameters::synthPatch, 0, {
                { "osc1Multiplier", 1 }, { "osc1Mix", 62 }, { "osc2Multiplier", 2 }, { "osc2Mix", 62 },
                { "ringMod", 146 }, { "noiseMix", 58 },
                { "osc1Ramp1Start", 255 }, { "osc1Ramp1End", 35 }, { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 },
                { "osc1Ramp3Start", 255 }, { "osc1Ramp3End", 129 }, { "osc1Ramp3Time", 20 },
                { "osc2Ramp1Start", 244 }, { "osc2Ramp2Start", 130 }, { "osc2Ramp2End", 255 }, { "osc2Ramp2Time", 69 },
                { "ampEnvAttack", 1 }, { "ampEnvPeakVelocity", 183 }, { "ampEnvDecay", 11 }, { "ampEnvRelease", 23 },
                { "filterEnvAttack", 1 }, { "filterEnvPeakVelocity", 220 }, { "filterEnvDecay", 37 }, { "filterEnvRelease", 4 },
                { "wgPitch", 3 }, { "wgRegeneration", 193 }, { "wgDampOnHold", 176 }, { "wgDampOnRelease", 117 },
                { "wgMixBack", 255 }, { "wgMixForward", 62 }, { "wgLFOMod", 31 },
                { "filterCutoff", 67 }, { "filterCutoffKey", 115 }, { "filterCutoffEnv", 63 }, { "lfoRate", 145 },
                { "outputLevel", 53 }, { "reverbLevel", 150 }, { "delayLevel", 123 },
                { "modSource2_1Destination", 3 }, { "modSource2_1Weight", 1 }, { "modSource2_2Destination", 5 },
                { "modSource2_2Weight", 1 }, { "modSource2_3Weight", 44 }, { "modSource3_1Weight", 40 },
                { "modSource3_2Destination", 6 }, { "modSource3_2Weight", 1 }, { "modSource3_3Weight", -40 },
                { "modSource4_1Destination", 6 }, { "modSource4_1Weight", 1 }, { "modSource4_2Destination", 1 },
                { "modSource4_2Weight", 19 } });
            return bytes;
        }();

        return record;
    }

    const std::array<uint8_t, 52>& mixPatch()
    {
        static const auto record = []
        {
            std::array<uint8_t, 52> bytes {};
            // The zeros listed here, such as the pans and the tempo sync, equal what the cleared
            // array already holds.
            setById (bytes, EngineParameters::mixPatch, 0, {
                { "partMixes0_level", 200 }, { "partMixes0_pan", 0 }, { "partMixes0_fxA", 129 }, { "partMixes0_fxB", 100 },
                { "partMixes1_level", 200 }, { "partMixes1_pan", 0 }, { "partMixes1_fxA", 100 }, { "partMixes1_fxB", 50 },
                { "partMixes2_level", 200 }, { "partMixes2_pan", 0 }, { "partMixes2_fxA", 100 }, { "partMixes2_fxB", 50 },
                { "drumsLevel", 200 }, { "drumsReverbLevel", 255 },
                { "delayPatch_time", 72 }, { "delayPatch_lowCut", 30 }, { "delayPatch_lowPass", 255 },
                { "delayPatch_feedback", 100 }, { "delayPatch_tempoSync", 0 }, { "delayLevel", 100 },
                { "reverbPatch_mode", 0 }, { "reverbPatch_time", 127 }, { "reverbPatch_damping", 125 },
                { "reverbLevel", 149 } });
            return bytes;
        }();

        return record;
    }

    const std::array<uint8_t, 25>& kitMidiNotes()
    {
        // No note appears twice: the list covers 36 to 59 completely and adds 70. The first nine
        // follow the instruments, and the last sixteen fill the gaps in rising order.
        static const std::array<uint8_t, 25> notes { 36, 38, 39, 43, 45, 42, 49, 51, 70, 37, 40, 41, 44,
                                                     46, 47, 48, 50, 52, 53, 54, 55, 56, 57, 58, 59 };
        return notes;
    }

    const std::array<uint8_t, 903>& kitRecord()
    {
        static const auto record = []
        {
            using namespace KitRecordLayout;
            namespace Tables = EngineParameters;

            std::array<uint8_t, 903> bytes {};

            // The lists live as long as the array they initialise, so the loop below can read
            // them; a copy of an entry kept beyond this lambda would point at dead storage.
            struct SynthDrum { std::initializer_list<int> sound, mix; int note; };
            const SynthDrum drums[] {
                { { 0, 164, 48, 1, 64, 11, 12, 32, 69, 220, 4, 53, 0, 3, 0, 0, 2 },          { 225, 0, 173, 0, 7, 0 },       31 },
                { { 0, 255, 177, 2, 121, 255, 1, 52, 12, 96, 53, 24, 222, 255, 0, 89, 49 },   { 160, 0, 117, 0, 10, 127 },    42 },
                { { 1, 139, 255, 4, 18, 156, 1, -127, 0, 208, 36, 46, 137, 0, 9, 99, 109 },   { 58, -14, 102, 83, 107, 133 }, 62 },
                { { 0, 208, 47, 3, 27, 29, 6, -11, 4, 25, 72, 44, 0, 0, 0, 97, 0 },           { 182, 31, 0, 5, 9, 108 },      43 },
                { { 0, 128, 44, 3, 20, 28, 6, -10, 0, 0, 60, 35, 0, 0, 0, 0, 0 },             { 173, 12, 0, 0, 37, 105 },     50 },
            };

            // The array has five entries, so numSynthDrums must not exceed 5.
            for (int d = 0; d < numSynthDrums; ++d)
            {
                const auto& drum = drums[d];
                setInRowOrder (bytes, Tables::drumPatch, drumSound (d), drum.sound);
                // Two things are called drumMix here: the table of eight rows, and the layout
                // function that gives the offset of drum d's mix block. The second drum's six
                // values leave the rest of its block at 0; the third drum's -14 is stored as 242.
                setInRowOrder (bytes, Tables::drumMix, KitRecordLayout::drumMix (d), drum.mix);
                bytes[static_cast<size_t> (drumNote (d))] = static_cast<uint8_t> (drum.note);
            }

            struct Instrument { std::initializer_list<int> sound, mix; };
            const Instrument cymbals[] {
                { { 0, 255, 174, 102, 164, 238, 110, 44, 12, 3, 99 }, { 132, -13, 132 } },
                { { 0, 225, 171, 93, 122, 244, 68, 71, 27, 0, 0 },    { 110, -37, 138 } },
                { { 0, 255, 120, 100, 10, 190, 41, 90, 41, 0, 99 },   { 214, 28, 104 } },
            };

            // As with the drums, numCymbals must not exceed the three entries above. The negative
            // mix values -13 and -37 become the bytes 243 and 219.
            for (int c = 0; c < numCymbals; ++c)
            {
                setInRowOrder (bytes, Tables::cymbalPatch, cymbalSound (c), cymbals[c].sound);
                setInRowOrder (bytes, Tables::instrumentMix, cymbalMix (c), cymbals[c].mix);
            }

            // There is a single shaker, so its offsets are plain constants and not functions of an
            // index.
            setInRowOrder (bytes, Tables::shakerPatch, shakerSound, { 0, 205, 91, 183, 103, 216, 137 });
            setInRowOrder (bytes, Tables::instrumentMix, shakerMix, { 76, 0, 144 });

            // All sample drums start alike. Only the parameters named here differ from 0, so
            // setById is used and the rest of each block stays cleared.
            for (int k = 0; k < numSampleDrums; ++k)
            {
                setById (bytes, Tables::sampleDrumPatch, sampleDrumSound (k), { { "ampVelocity", 200 }, { "decayRelease", 30 }, { "decayHold", 255 } });
                setById (bytes, Tables::drumMix, sampleDrumMix (k), { { "level", 200 } });
                bytes[static_cast<size_t> (sampleDrumNote (k))] = 48;
            }

            for (int i = 0; i < numInstruments; ++i)
            {
                // The note list is indexed without a check, so numInstruments must not exceed its
                // 25 entries.
                bytes[static_cast<size_t> (midiNote (i))] = kitMidiNotes()[static_cast<size_t> (i)];
                // The priority is the instrument's own index, so no two instruments start with the
                // same one.
                bytes[static_cast<size_t> (priority (i))] = static_cast<uint8_t> (i);
            }

            return bytes;
        }();

        return record;
    }

    const std::array<uint8_t, 128>& samplePatch()
    {
        static const auto record = []
        {
            std::array<uint8_t, 128> bytes {};
            // This record starts from zeros and not from synthPatch(), so nothing carries over:
            // outputLevel and ringMod, set to 53 and 146 there, are 0 here.
            setById (bytes, EngineParameters::synthPatch, 0, {
                { "synthMode", 4 }, { "octave", 1 }, { "osc1Multiplier", 1 }, { "osc1Mix", 200 }, { "osc2Multiplier", 1 },
                { "osc1Ramp1Start", 20 }, { "osc1Ramp1End", 20 },
                { "ampEnvPeakVelocity", 240 }, { "ampEnvDecay", 20 }, { "ampEnvSustain", 255 },
                { "ampEnvSustainVelocity", 224 }, { "ampEnvRelease", 30 },
                { "filterEnvPeakVelocity", 255 }, { "filterEnvDecay", 40 }, { "filterEnvSustain", 255 },
                { "filterEnvSustainVelocity", 255 }, { "filterEnvRelease", 200 },
                { "wgPitch", 1 }, { "wgDampOnRelease", 200 }, { "filterCutoff", 98 }, { "filterCutoffEnv", 99 },
                { "lfoRate", 120 }, { "reverbLevel", 30 }, { "delayLevel", 10 },
                { "modSource1_1Destination", 2 }, { "modSource1_1Weight", 15 },
                { "modSource2_1Destination", 10 }, { "modSource2_1Weight", 5 }, { "modSource2_2Weight", 45 },
                { "modSource3_1Destination", 3 }, { "modSource3_1Weight", 35 } });
            return bytes;
        }();

        return record;
    }
}
