/*
 * Describes the engine's patch and mix records byte by byte, and checks raw blocks against those
 * descriptions. Each table is a plain array whose row order is the byte layout, so a lookup by id
 * yields a byte offset and a check walks rows and bytes in step. Both helpers below return a row
 * index, or -1 when there is none. The tables are constants built from constexpr helpers, so they
 * are filled before any dynamic initialiser runs and are read without locking.
 */
#include "engine/dsp/EngineParameterTables.h"

namespace
{
    // Fixes the scale at 1 so that a table line states just its names and range. The sign of the
    // minimum also picks how the byte is read: -127 to 127 makes 255 read as -1, while 0 to 255
    // leaves it 255.
    constexpr EngineParameterInfo row (const char* name, const char* id, int32_t minimum, int32_t maximum)
    {
        return { name, id, minimum, maximum, 1.0f };
    }

    // Holds a byte's place so that the rows after it keep their offsets. The leading "-" of the
    // name is what isReserved tests, and it makes accepts demand 0: a byte of 1 fails in spite of
    // the maximum of 1 given here.
    constexpr EngineParameterInfo reserved()
    {
        return { "-reserved", "", 0, 1, 1.0f };
    }
}

namespace EngineParameters
{
    // Groups repeat at fixed strides. The ramps of oscillator 1 start at byte 16 and those of
    // oscillator 2 nine later, at 25; the three envelopes take seven bytes each from 34, 41 and
    // 48. Modulation slots start at 104, six bytes per source, as destination and weight pairs:
    // modSource3_2Weight is 104 + 2 x 6 + 1 x 2 + 1 = 119. Signed rows stop at -127, so they
    // refuse the byte 128 (-128), except outputLevel, which takes it. A block of zeros is not
    // valid here, because the multipliers at 2 and 5 start at 1.
    const std::array<EngineParameterInfo, 128> synthPatch { {
        row ("Synth Mode", "synthMode", 0, 5),
        row ("Octave", "octave", -2, 5),
        row ("Osc1 Multiplier", "osc1Multiplier", 1, 10),
        row ("Osc1 Detune", "osc1Detune", -127, 127),
        row ("Osc1 Mix", "osc1Mix", 0, 255),
        row ("Osc2 Multiplier", "osc2Multiplier", 1, 10),
        row ("Osc2 Detune", "osc2Detune", -127, 127),
        row ("Osc2 Mix", "osc2Mix", 0, 255),
        row ("Ring Mod", "ringMod", 0, 255),
        row ("Noise Mix", "noiseMix", 0, 255),
        row ("Osc1 Vibrato", "osc1Vibrato", 0, 255),
        row ("Osc2 Vibrato", "osc2Vibrato", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Osc1 Ramp1 Start", "osc1Ramp1Start", 0, 255),
        row ("Osc1 Ramp1 End", "osc1Ramp1End", 0, 255),
        row ("Osc1 Ramp1 Time", "osc1Ramp1Time", 0, 255),
        row ("Osc1 Ramp2 Start", "osc1Ramp2Start", 0, 255),
        row ("Osc1 Ramp2 End", "osc1Ramp2End", 0, 255),
        row ("Osc1 Ramp2 Time", "osc1Ramp2Time", 0, 255),
        row ("Osc1 Ramp3 Start", "osc1Ramp3Start", 0, 255),
        row ("Osc1 Ramp3 End", "osc1Ramp3End", 0, 255),
        row ("Osc1 Ramp3 Time", "osc1Ramp3Time", 0, 255),
        row ("Osc2 Ramp1 Start", "osc2Ramp1Start", 0, 255),
        row ("Osc2 Ramp1 End", "osc2Ramp1End", 0, 255),
        row ("Osc2 Ramp1 Time", "osc2Ramp1Time", 0, 255),
        row ("Osc2 Ramp2 Start", "osc2Ramp2Start", 0, 255),
        row ("Osc2 Ramp2 End", "osc2Ramp2End", 0, 255),
        row ("Osc2 Ramp2 Time", "osc2Ramp2Time", 0, 255),
        row ("Osc2 Ramp3 Start", "osc2Ramp3Start", 0, 255),
        row ("Osc2 Ramp3 End", "osc2Ramp3End", 0, 255),
        row ("Osc2 Ramp3 Time", "osc2Ramp3Time", 0, 255),
        row ("VCA1 Env Attack", "ampEnvAttack", 0, 255),
        row ("VCA1 Env Velocity-Peak", "ampEnvPeakVelocity", 0, 255),
        row ("VCA1 Env Decay", "ampEnvDecay", 0, 255),
        row ("VCA1 Env Sustain", "ampEnvSustain", 0, 255),
        row ("VCA1 Env Velocity-Sustain", "ampEnvSustainVelocity", 0, 255),
        row ("VCA1 Env Release", "ampEnvRelease", 0, 255),
        row ("VCA1 Env Velocity-Release", "ampEnvReleaseVelocity", -127, 127),
        row ("Filter Env Attack", "filterEnvAttack", 0, 255),
        row ("Filter Env Velocity-Peak", "filterEnvPeakVelocity", 0, 255),
        row ("Filter Env Decay", "filterEnvDecay", 0, 255),
        row ("Filter Env Sustain", "filterEnvSustain", 0, 255),
        row ("Filter Env Velocity-Sustain", "filterEnvSustainVelocity", 0, 255),
        row ("Filter Env Release", "filterEnvRelease", 0, 255),
        row ("Filter Env Velocity-Release", "filterEnvReleaseVelocity", -127, 127),
        row ("VCA2 Env Attack", "vca2EnvAttack", 0, 255),
        row ("VCA2 Env Velocity-Peak", "vca2EnvPeakVelocity", 0, 255),
        row ("VCA2 Env Decay", "vca2EnvDecay", 0, 255),
        row ("VCA2 Env Sustain", "vca2EnvSustain", 0, 255),
        row ("VCA2 Env Velocity-Sustain", "vca2EnvSustainVelocity", 0, 255),
        row ("VCA2 Env Release", "vca2EnvRelease", 0, 255),
        row ("VCA2 Env Velocity-Release", "vca2EnvReleaseVelocity", -127, 127),
        row ("Envelope Select", "envSelect", 0, 7),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Wguide Mode", "wgMode", 0, 1),
        row ("Wguide Pitch", "wgPitch", 0, 12),
        row ("Wguide Regeneration", "wgRegeneration", 0, 255),
        row ("Wguide Hold Damp", "wgDampOnHold", 0, 255),
        row ("Wguide Release Damp", "wgDampOnRelease", 0, 255),
        row ("Wguide Main Mix", "wgMixBack", 0, 255),
        row ("Wguide Delay Mix", "wgMixForward", 0, 255),
        row ("Wguide Delay Mod", "wgLFOMod", 0, 255),
        row ("Filter Mode", "filterMode", 0, 1),
        row ("Filter Cutoff", "filterCutoff", 0, 255),
        row ("Filter Cutoff Key", "filterCutoffKey", 0, 255),
        row ("Filter Env Mod", "filterCutoffEnv", -127, 127),
        row ("Filter Resonance", "filterResonance", 0, 255),
        row ("Filter Resonance VCA2 Mod", "filterResonanceEnv", -127, 127),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("LFO Rate", "lfoRate", 0, 255),
        row ("LFO Mode", "lfoMode", 0, 1),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Level", "outputLevel", -128, 127),
        row ("Reverb", "reverbLevel", 0, 255),
        row ("Delay", "delayLevel", 0, 255),
        row ("Effect Type", "effectSelect", 0, 1),
        row ("Effect Depth", "effectDepth", 0, 255),
        row ("Effect Param1", "effectParam1", 0, 255),
        row ("Effect Param2", "effectParam2", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Touch-Destination1", "modSource1_1Destination", 0, 14),
        row ("Touch-Modulation1", "modSource1_1Weight", -127, 127),
        row ("Touch-Destination2", "modSource1_2Destination", 0, 14),
        row ("Touch-Modulation2", "modSource1_2Weight", -127, 127),
        row ("Touch-Destination3", "modSource1_3Destination", 0, 14),
        row ("Touch-Modulation3", "modSource1_3Weight", -127, 127),
        row ("CC-A-Destination1", "modSource2_1Destination", 0, 14),
        row ("CC-A-Modulation1", "modSource2_1Weight", -127, 127),
        row ("CC-A-Destination2", "modSource2_2Destination", 0, 14),
        row ("CC-A-Modulation2", "modSource2_2Weight", -127, 127),
        row ("CC-A-Destination3", "modSource2_3Destination", 0, 14),
        row ("CC-A-Modulation3", "modSource2_3Weight", -127, 127),
        row ("CC-B-Destination1", "modSource3_1Destination", 0, 14),
        row ("CC-B-Modulation1", "modSource3_1Weight", -127, 127),
        row ("CC-B-Destination2", "modSource3_2Destination", 0, 14),
        row ("CC-B-Modulation2", "modSource3_2Weight", -127, 127),
        row ("CC-B-Destination3", "modSource3_3Destination", 0, 14),
        row ("CC-B-Modulation3", "modSource3_3Weight", -127, 127),
        row ("CC-C-Destination1", "modSource4_1Destination", 0, 14),
        row ("CC-C-Modulation1", "modSource4_1Weight", -127, 127),
        row ("CC-C-Destination2", "modSource4_2Destination", 0, 14),
        row ("CC-C-Modulation2", "modSource4_2Weight", -127, 127),
        row ("CC-C-Destination3", "modSource4_3Destination", 0, 14),
        row ("CC-C-Modulation3", "modSource4_3Weight", -127, 127),
    } };

    // The three parts take eight bytes each, four used and four reserved, so part p starts at 8p:
    // partMixes2_pan is byte 2 x 8 + 1 = 17. The shared drum, delay and reverb settings follow
    // from byte 24. Display names repeat between parts, so just the id tells their rows apart. The
    // ids delayLevel and reverbLevel also occur in synthPatch at other offsets (36 and 45 here, 95
    // and 94 there), so an id has meaning only together with its table.
    const std::array<EngineParameterInfo, 52> mixPatch { {
        row ("Level", "partMixes0_level", 0, 255),
        row ("Pan", "partMixes0_pan", -127, 127),
        row ("Reverb", "partMixes0_fxA", 0, 255),
        row ("Delay", "partMixes0_fxB", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Level", "partMixes1_level", 0, 255),
        row ("Pan", "partMixes1_pan", -127, 127),
        row ("Reverb", "partMixes1_fxA", 0, 255),
        row ("Delay", "partMixes1_fxB", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Level", "partMixes2_level", 0, 255),
        row ("Pan", "partMixes2_pan", -127, 127),
        row ("Reverb", "partMixes2_fxA", 0, 255),
        row ("Delay", "partMixes2_fxB", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Drums Level", "drumsLevel", 0, 255),
        row ("Drum Reverb Level", "drumsReverbLevel", 0, 255),
        reserved(),
        reserved(),
        row ("Delay Time", "delayPatch_time", 0, 127),
        row ("Delay Low Cut", "delayPatch_lowCut", 0, 200),
        row ("Delay Lowpass", "delayPatch_lowPass", 0, 255),
        row ("Delay Feedback", "delayPatch_feedback", 0, 255),
        row ("Delay Tempo Sync", "delayPatch_tempoSync", 0, 9),
        reserved(),
        reserved(),
        reserved(),
        row ("Delay Level", "delayLevel", 0, 255),
        row ("Reverb Mode", "reverbPatch_mode", 0, 1),
        reserved(),
        row ("Reverb Time", "reverbPatch_time", 0, 255),
        row ("Reverb Damping", "reverbPatch_damping", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Reverb Level", "reverbLevel", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
    } };

    // Zero is outside the range of modulationRatio (byte 6), so a cleared block fails there and
    // needs at least a ratio of 1. Its neighbour modulationDetune is signed and takes 0 as its
    // midpoint.
    const std::array<EngineParameterInfo, 20> drumPatch { {
        row ("Drum Mode", "drumMode", 0, 1),
        row ("Velocity-Level", "ampVelocity", 0, 255),
        row ("Snap Level", "snapLevel", 0, 255),
        row ("Snap Color", "snapColor", 0, 4),
        row ("Bend Depth", "bendDepth", -127, 127),
        row ("Bend Time", "bendTime", 0, 255),
        row ("Mod Ratio", "modulationRatio", 1, 100),
        row ("Mod Detune", "modulationDetune", -127, 127),
        row ("Mod Depth", "modulationDepth", 0, 255),
        row ("Mod Velocity-Depth", "modulationVelocityDepth", 0, 255),
        row ("Release Decay", "decayRelease", 0, 255),
        row ("Hold Decay", "decayHold", 0, 255),
        row ("Ensnare", "ensnare", 0, 255),
        row ("Grit", "grit", 0, 255),
        row ("Flam Count", "flamCount", 0, 9),
        row ("Flam Rate", "flamRate", 0, 99),
        row ("Fuzz", "fuzz", 0, 255),
        reserved(),
        reserved(),
        reserved(),
    } };

    // Many ids match drumPatch but sit at other bytes: snapLevel is 3 here and 2 there, flamCount
    // 26 against 14. An offset found in one table must not be used on the other's block. The three
    // ramps from byte 8 are start, end and time triplets, and the seven reserved bytes from 19
    // keep the flam pair at the end of the block.
    const std::array<EngineParameterInfo, 28> sampleDrumPatch { {
        row ("Drum Mode", "drumMode", 0, 1),
        row ("Velocity-Level", "ampVelocity", 0, 255),
        row ("Velocity-Snap", "snapVelocity", 0, 255),
        row ("Snap Level", "snapLevel", 0, 255),
        row ("Snap Color", "snapColor", 0, 4),
        row ("Velocity-Bend", "bendVelocity", 0, 255),
        row ("Bend Depth", "bendDepth", -127, 127),
        row ("Bend Time", "bendTime", 0, 255),
        row ("Gain Start", "gainRampStart", 0, 255),
        row ("Gain End", "gainRampEnd", 0, 255),
        row ("Gain Time", "gainRampTime", 0, 255),
        row ("Saturation Start", "clipRampStart", 0, 255),
        row ("Saturation End", "clipRampEnd", 0, 255),
        row ("Saturation Time", "clipRampTime", 0, 255),
        row ("rectify Start", "fwRampStart", 0, 255),
        row ("rectify End", "fwRampEnd", 0, 255),
        row ("rectify Time", "fwRampTime", 0, 255),
        row ("Release Decay", "decayRelease", 0, 255),
        row ("Hold Decay", "decayHold", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        row ("Flam Count", "flamCount", 0, 9),
        row ("Flam Rate", "flamRate", 0, 99),
    } };

    // Of these rows pan alone is signed: the byte 200 reads as -56 in pan and passes, but as 200
    // in tailDelay, where it exceeds 127 and fails.
    const std::array<EngineParameterInfo, 8> drumMix { {
        row ("Level", "level", 0, 255),
        row ("Pan", "pan", -127, 127),
        row ("Tail Level", "tailLevel", 0, 255),
        row ("Tail Delay", "tailDelay", 0, 127),
        row ("Tail Decay", "tailDecay", 0, 255),
        row ("Reverb", "fx", 0, 255),
        reserved(),
        reserved(),
    } };

    // The flam pair sits at bytes 9 and 10, and its limits of 9 and 99 are the same as in both
    // drum tables.
    const std::array<EngineParameterInfo, 16> cymbalPatch { {
        row ("Cymbal Mode", "cymbalMode", 0, 1),
        row ("Velocity-Level", "ampVelocity", 0, 255),
        row ("Pitch", "pitch", 0, 255),
        row ("Tone", "color", 0, 255),
        row ("Filter Cutoff", "filterCutoff", 0, 255),
        row ("Filter Velocity", "filterVelocity", 0, 255),
        row ("Filter Decay", "filterDecay", 0, 255),
        row ("Release Decay", "decayRelease", 0, 255),
        row ("Hold Decay", "decayHold", 0, 255),
        row ("Flam Count", "flamCount", 0, 9),
        row ("Flam Rate", "flamRate", 0, 99),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
    } };

    // Every row here is unsigned, and a block of zeros passes.
    const std::array<EngineParameterInfo, 12> shakerPatch { {
        row ("Shaker Mode", "shakerMode", 0, 1),
        row ("Velocity Response", "velocityResponse", 0, 255),
        row ("Shake Response", "shakeResponse", 0, 255),
        row ("Pitch", "pitch", 0, 255),
        row ("Resonance", "resonance", 0, 255),
        row ("Density", "density", 0, 255),
        row ("Decay", "decay", 0, 255),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
        reserved(),
    } };

    // Shares level, pan and fx with drumMix but has no tail rows between them, so fx is byte 2
    // here and byte 5 there.
    const std::array<EngineParameterInfo, 4> instrumentMix { {
        row ("Level", "level", 0, 255),
        row ("Pan", "pan", -127, 127),
        row ("Reverb", "fx", 0, 255),
        reserved(),
    } };

    // Compares whole ids, case included, from row 0 upwards and returns the first match, which is
    // also the byte's offset: "osc1Mix" in synthPatch gives 4. An unknown id gives -1, so test the
    // result before indexing with it.
    int findParameter (EngineParameterTable table, std::string_view id)
    {
        // Reserved rows carry an empty id. Without this test an empty query would match the first
        // of them, such as byte 12 of synthPatch, and pass for a real parameter.
        if (id.empty())
            return -1;

        for (size_t i = 0; i < table.size(); ++i)
            if (id == table[i].id)
                return static_cast<int> (i);

        return -1;
    }

    // Returns the lowest row whose byte is absent or refused, so a caller can name the parameter
    // at fault. A block of zeros against synthPatch gives 2: synthMode and octave accept 0,
    // osc1Multiplier does not. An empty block gives 0 for each table above.
    int firstFailingRow (EngineParameterTable table, std::span<const uint8_t> block)
    {
        // The size test must come first, since it keeps block[i] from being read past the end. A
        // block of 20 valid bytes against the 28 rows of sampleDrumPatch therefore gives 20. The
        // loop follows the table, so bytes beyond its last row are not looked at, and a longer
        // block can pass.
        for (size_t i = 0; i < table.size(); ++i)
            if (i >= block.size() || ! table[i].accepts (block[i]))
                return static_cast<int> (i);

        return -1;
    }

    // Inherits the length rule of firstFailingRow: a short block is out of range, while surplus
    // bytes at the end are ignored.
    bool isBlockInRange (EngineParameterTable table, std::span<const uint8_t> block)
    {
        // Row 0 is a valid failure index, so the test has to be for a negative result, not for
        // zero.
        return firstFailingRow (table, block) < 0;
    }
}
