#include "FactoryCatalogue.h"

// The factory presets, one table each: the engine parameters (by the ids of the engine's
// parameter tables) that make the sound, over a common base. Times are the engine's curves
// (an envelope byte b lasts about (b * b) / 2 blocks of 32 samples; a ramp byte b about b * b / 2),
// levels and depths run 0..255, signed values -127..127.

namespace FactoryCatalogue
{
    namespace
    {
        // A plain sawtooth at concert pitch through a gently resonant low-pass, held while the
        // pad is held; touch and the three controllers open the filter, add vibrato and
        // resonance, as the device's gestures expect.
        constexpr Parameter synthBaseTable[] = {
            { "synthMode", 1 },             // both oscillators on the pulse-blend algorithm
            { "octave", 1 },                // note 69 sounds at 440 Hz
            { "osc1Multiplier", 1 }, { "osc1Detune", 0 }, { "osc1Mix", 200 },
            { "osc2Multiplier", 1 }, { "osc2Detune", 0 }, { "osc2Mix", 0 },
            { "ringMod", 0 }, { "noiseMix", 0 }, { "osc1Vibrato", 0 }, { "osc2Vibrato", 0 },
            { "osc1Ramp1Start", 0 }, { "osc1Ramp1End", 0 }, { "osc1Ramp1Time", 0 },
            { "osc1Ramp2Start", 0 }, { "osc1Ramp2End", 0 }, { "osc1Ramp2Time", 0 },
            { "osc1Ramp3Start", 0 }, { "osc1Ramp3End", 0 }, { "osc1Ramp3Time", 0 },
            { "osc2Ramp1Start", 0 }, { "osc2Ramp1End", 0 }, { "osc2Ramp1Time", 0 },
            { "osc2Ramp2Start", 0 }, { "osc2Ramp2End", 0 }, { "osc2Ramp2Time", 0 },
            { "osc2Ramp3Start", 0 }, { "osc2Ramp3End", 0 }, { "osc2Ramp3Time", 0 },
            { "ampEnvAttack", 1 }, { "ampEnvPeakVelocity", 120 }, { "ampEnvDecay", 40 }, { "ampEnvSustain", 220 },
            { "ampEnvSustainVelocity", 120 }, { "ampEnvRelease", 35 }, { "ampEnvReleaseVelocity", 0 },
            { "filterEnvAttack", 1 }, { "filterEnvPeakVelocity", 150 }, { "filterEnvDecay", 50 }, { "filterEnvSustain", 120 },
            { "filterEnvSustainVelocity", 100 }, { "filterEnvRelease", 40 }, { "filterEnvReleaseVelocity", 0 },
            { "vca2EnvAttack", 0 }, { "vca2EnvPeakVelocity", 0 }, { "vca2EnvDecay", 0 }, { "vca2EnvSustain", 0 },
            { "vca2EnvSustainVelocity", 0 }, { "vca2EnvRelease", 0 }, { "vca2EnvReleaseVelocity", 0 },
            { "envSelect", 0 },
            { "wgMode", 0 }, { "wgPitch", 1 }, { "wgRegeneration", 0 }, { "wgDampOnHold", 0 }, { "wgDampOnRelease", 0 },
            { "wgMixBack", 0 }, { "wgMixForward", 0 }, { "wgLFOMod", 0 },
            { "filterMode", 0 }, { "filterCutoff", 170 }, { "filterCutoffKey", 40 }, { "filterCutoffEnv", 20 },
            { "filterResonance", 30 }, { "filterResonanceEnv", 0 },
            { "lfoRate", 120 }, { "lfoMode", 0 },       // about 5 Hz
            { "outputLevel", 45 }, { "reverbLevel", 60 }, { "delayLevel", 0 },    // the part at about -7 dB
            { "effectSelect", 0 }, { "effectDepth", 0 }, { "effectParam1", 0 }, { "effectParam2", 0 },
            { "modSource1_1Destination", 0 }, { "modSource1_1Weight", 12 },     // touch: cutoff
            { "modSource1_2Destination", 0 }, { "modSource1_2Weight", 0 },
            { "modSource1_3Destination", 0 }, { "modSource1_3Weight", 0 },
            { "modSource2_1Destination", 0 }, { "modSource2_1Weight", 50 },     // CC-A: cutoff
            { "modSource2_2Destination", 0 }, { "modSource2_2Weight", 0 },
            { "modSource2_3Destination", 0 }, { "modSource2_3Weight", 0 },
            { "modSource3_1Destination", 3 }, { "modSource3_1Weight", 60 },     // CC-B: vibrato
            { "modSource3_2Destination", 5 }, { "modSource3_2Weight", 60 },
            { "modSource3_3Destination", 0 }, { "modSource3_3Weight", 0 },
            { "modSource4_1Destination", 1 }, { "modSource4_1Weight", 40 },     // CC-C: resonance
            { "modSource4_2Destination", 0 }, { "modSource4_2Weight", 0 },
            { "modSource4_3Destination", 0 }, { "modSource4_3Weight", 0 },
        };

        // The sample in place of oscillator 1, dry, through a filter that hardly colours it; held
        // at its level while the pad is held and let go over about two thirds of a second.
        constexpr Parameter sampleBaseTable[] = {
            { "synthMode", 4 },             // the sample player, oscillator 2 on the fold algorithm
            { "octave", 1 }, { "osc1Multiplier", 1 }, { "osc1Mix", 200 }, { "osc2Multiplier", 1 }, { "osc2Mix", 0 },
            { "ampEnvAttack", 0 }, { "ampEnvPeakVelocity", 100 }, { "ampEnvDecay", 20 }, { "ampEnvSustain", 255 },
            { "ampEnvSustainVelocity", 80 }, { "ampEnvRelease", 45 },
            { "filterEnvPeakVelocity", 100 }, { "filterEnvDecay", 40 }, { "filterEnvSustain", 255 },
            { "filterEnvSustainVelocity", 100 }, { "filterEnvRelease", 60 },
            { "filterCutoff", 225 }, { "filterCutoffKey", 20 }, { "filterCutoffEnv", 10 },
            { "lfoRate", 120 }, { "outputLevel", 45 }, { "reverbLevel", 70 }, { "delayLevel", 0 },
            { "modSource1_1Destination", 0 }, { "modSource1_1Weight", 12 },
            { "modSource2_1Destination", 0 }, { "modSource2_1Weight", 40 },
            { "modSource3_1Destination", 3 }, { "modSource3_1Weight", 40 },
        };

        //==========================================================================================
        // Lead

        // A hollow square wave alone (odd harmonics only), a touch of vibrato, each note struck
        // and falling back to about a third of its level while held, and a long echo behind.
        constexpr Parameter clearLead[] = {
            { "osc1Ramp3Start", 255 }, { "osc1Ramp3End", 255 },                 // pulse only
            { "osc1Ramp1Start", 0 }, { "osc1Ramp1End", 0 },                     // square
            { "osc2Mix", 0 },
            { "osc1Vibrato", 4 },
            { "ampEnvAttack", 2 }, { "ampEnvDecay", 40 }, { "ampEnvSustain", 90 }, { "ampEnvRelease", 30 },
            { "filterCutoff", 140 }, { "filterCutoffKey", 60 }, { "filterCutoffEnv", 35 }, { "filterResonance", 30 },
            { "reverbLevel", 50 }, { "delayLevel", 110 },
        };

        // Two sawtooths a few cents apart, a resonant filter that opens at each note and an echo.
        constexpr Parameter brightLead[] = {
            { "osc2Mix", 200 }, { "osc2Detune", 14 }, { "osc1Detune", -6 },
            { "ampEnvAttack", 2 }, { "ampEnvDecay", 60 }, { "ampEnvSustain", 230 }, { "ampEnvRelease", 40 },
            { "filterCutoff", 120 }, { "filterCutoffKey", 80 }, { "filterCutoffEnv", 90 }, { "filterResonance", 140 },
            { "filterEnvDecay", 45 }, { "filterEnvSustain", 90 },
            { "reverbLevel", 70 }, { "delayLevel", 130 },
        };

        // A triangle an octave up, slow to speak, darkened and wide in the reverb, with a singing
        // vibrato.
        constexpr Parameter whistleLead[] = {
            { "octave", 2 },
            { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 },                 // triangle
            { "osc1Mix", 230 }, { "noiseMix", 30 },
            { "osc1Vibrato", 12 },
            { "ampEnvAttack", 18 }, { "ampEnvDecay", 70 }, { "ampEnvSustain", 240 }, { "ampEnvRelease", 55 },
            { "filterCutoff", 110 }, { "filterCutoffKey", 50 }, { "filterCutoffEnv", 0 }, { "filterResonance", 0 },
            { "reverbLevel", 170 }, { "delayLevel", 40 },
        };

        // The fold algorithm with its fold depth swept up over the first second of each note: the
        // tone starts round and grows edges; the second oscillator a fifth above on the pulse.
        constexpr Parameter foldLead[] = {
            { "synthMode", 2 },                                                 // both oscillators fold
            { "osc1Ramp1Start", 10 }, { "osc1Ramp1End", 120 }, { "osc1Ramp1Time", 45 },
            { "osc1Ramp3Start", 200 }, { "osc1Ramp3End", 255 }, { "osc1Ramp3Time", 30 },
            { "osc2Multiplier", 3 }, { "osc2Mix", 60 },
            { "osc2Ramp1Start", 60 }, { "osc2Ramp1End", 60 }, { "osc2Ramp3Start", 120 }, { "osc2Ramp3End", 120 },
            { "ampEnvAttack", 3 }, { "ampEnvDecay", 80 }, { "ampEnvSustain", 210 }, { "ampEnvRelease", 30 },
            { "filterCutoff", 160 }, { "filterCutoffKey", 20 }, { "filterCutoffEnv", 0 }, { "filterResonance", 20 },
            { "reverbLevel", 40 }, { "delayLevel", 90 },
        };

        // The sampled flute, with a little more vibrato from the synth and a warm room.
        constexpr Parameter softFlute[] = {
            { "ampEnvRelease", 50 }, { "filterCutoff", 215 }, { "reverbLevel", 110 }, { "delayLevel", 30 },
        };

        //==========================================================================================
        // Chords

        // Electric-piano-like keys: a triangle and a faint bell an octave and a fifth above (the
        // ring of the two), dying away while held, the filter closing after the strike.
        constexpr Parameter softKeys[] = {
            { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 },                 // triangle
            { "osc2Multiplier", 3 }, { "osc2Mix", 20 }, { "ringMod", 60 },
            { "envSelect", 6 },                                                 // ring and noise on VCA2
            { "vca2EnvAttack", 0 }, { "vca2EnvPeakVelocity", 200 }, { "vca2EnvDecay", 20 }, { "vca2EnvSustain", 0 },
            { "vca2EnvRelease", 20 },
            { "ampEnvAttack", 1 }, { "ampEnvDecay", 75 }, { "ampEnvSustain", 70 }, { "ampEnvRelease", 40 },
            { "filterCutoff", 140 }, { "filterCutoffKey", 70 }, { "filterCutoffEnv", 40 }, { "filterResonance", 10 },
            { "filterEnvDecay", 35 }, { "filterEnvSustain", 40 },
            { "reverbLevel", 90 }, { "delayLevel", 20 },
        };

        // Two sawtooths drifting apart, a slow swell and a slower fade, a dark filter that opens
        // as the chord swells.
        constexpr Parameter warmPad[] = {
            { "osc2Mix", 190 }, { "osc2Detune", 12 }, { "osc1Detune", -9 },
            { "ampEnvAttack", 45 }, { "ampEnvDecay", 90 }, { "ampEnvSustain", 230 }, { "ampEnvRelease", 75 },
            { "filterEnvAttack", 60 }, { "filterEnvDecay", 100 }, { "filterEnvSustain", 200 },
            { "filterCutoff", 85 }, { "filterCutoffKey", 40 }, { "filterCutoffEnv", 45 }, { "filterResonance", 40 },
            { "reverbLevel", 160 }, { "delayLevel", 30 },
        };

        // Short bright pulse chords: the filter snaps open at each strike and shuts again, with a
        // ringing resonance and an echo behind.
        constexpr Parameter pulseStabs[] = {
            { "osc1Ramp3Start", 255 }, { "osc1Ramp3End", 255 },
            { "osc1Ramp1Start", 120 }, { "osc1Ramp1End", 60 }, { "osc1Ramp1Time", 20 },   // the width narrows
            { "osc2Mix", 120 }, { "osc2Multiplier", 2 },
            { "ampEnvAttack", 0 }, { "ampEnvDecay", 28 }, { "ampEnvSustain", 0 }, { "ampEnvRelease", 14 },
            { "filterEnvDecay", 22 }, { "filterEnvSustain", 0 },
            { "filterCutoff", 70 }, { "filterCutoffKey", 60 }, { "filterCutoffEnv", 100 }, { "filterResonance", 170 },
            { "reverbLevel", 60 }, { "delayLevel", 110 },
        };

        // Bells: two triangles at an inharmonic ratio (7 to 2), their ring product in front, through
        // the band-pass (the filter's second mode) with the band following the key; a long decay
        // and a long room.
        constexpr Parameter glassBells[] = {
            { "synthMode", 0 },
            { "osc1Multiplier", 2 }, { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 }, { "osc1Mix", 120 },
            { "osc2Multiplier", 7 }, { "osc2Mix", 50 }, { "ringMod", 200 },
            { "octave", 0 },
            { "ampEnvAttack", 0 }, { "ampEnvDecay", 95 }, { "ampEnvSustain", 0 }, { "ampEnvRelease", 80 },
            { "filterMode", 1 }, { "filterCutoff", 150 }, { "filterCutoffKey", 90 }, { "filterCutoffEnv", 20 }, { "filterResonance", 60 },
            { "reverbLevel", 200 }, { "delayLevel", 60 },
        };

        // The sampled string ensemble, slow to swell.
        constexpr Parameter velvetStrings[] = {
            { "ampEnvAttack", 25 }, { "ampEnvRelease", 60 }, { "filterCutoff", 205 }, { "reverbLevel", 150 },
        };

        // The sampled reed organ with the synth's second oscillator an octave up for a buzz: it
        // speaks at once and stops soon after the key is let go.
        constexpr Parameter reedOrgan[] = {
            { "ampEnvRelease", 38 }, { "filterCutoff", 240 }, { "reverbLevel", 90 },
            { "osc2Multiplier", 2 }, { "osc2Mix", 50 },
        };

        //==========================================================================================
        // Bass

        // A triangle over a little sawtooth through a warm low-pass: round, with a little bite at
        // the start of each note.
        constexpr Parameter roundBass[] = {
            { "osc2Ramp2Start", 255 }, { "osc2Ramp2End", 255 }, { "osc2Mix", 200 }, { "osc1Mix", 70 },
            { "ampEnvAttack", 1 }, { "ampEnvDecay", 55 }, { "ampEnvSustain", 190 }, { "ampEnvRelease", 18 },
            { "filterCutoff", 70 }, { "filterCutoffKey", 60 }, { "filterCutoffEnv", 35 }, { "filterResonance", 10 },
            { "filterEnvDecay", 30 }, { "filterEnvSustain", 60 },
            { "reverbLevel", 10 },
        };

        // A sub bass an octave down: an almost pure triangle, closed filter, held.
        constexpr Parameter deepBass[] = {
            { "octave", 0 },
            { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 }, { "osc1Mix", 255 },
            { "ampEnvAttack", 2 }, { "ampEnvDecay", 80 }, { "ampEnvSustain", 240 }, { "ampEnvRelease", 20 },
            { "filterCutoff", 55 }, { "filterCutoffKey", 40 }, { "filterCutoffEnv", 0 }, { "filterResonance", 0 },
            { "reverbLevel", 0 },
        };

        // A plucked string: the waveguide rings over a short pulse, dying away while held.
        constexpr Parameter pluckBass[] = {
            { "osc1Ramp3Start", 255 }, { "osc1Ramp3End", 255 },
            { "wgRegeneration", 210 }, { "wgDampOnHold", 120 }, { "wgDampOnRelease", 200 }, { "wgMixBack", 170 },
            { "ampEnvAttack", 0 }, { "ampEnvDecay", 30 }, { "ampEnvSustain", 0 }, { "ampEnvRelease", 25 },
            { "filterCutoff", 130 }, { "filterCutoffKey", 40 }, { "filterCutoffEnv", 50 }, { "filterResonance", 20 },
            { "filterEnvDecay", 25 }, { "filterEnvSustain", 30 },
            { "reverbLevel", 20 },
        };

        // A squelching sawtooth: a closed resonant filter thrown open by every note and falling
        // back fast.
        constexpr Parameter acidBass[] = {
            { "ampEnvAttack", 0 }, { "ampEnvDecay", 50 }, { "ampEnvSustain", 200 }, { "ampEnvRelease", 12 },
            { "filterCutoff", 40 }, { "filterCutoffKey", 50 }, { "filterCutoffEnv", 110 }, { "filterResonance", 215 },
            { "filterEnvDecay", 24 }, { "filterEnvSustain", 10 }, { "filterEnvPeakVelocity", 220 },
            { "reverbLevel", 15 }, { "delayLevel", 40 },
        };

        // A growl: the fold algorithm swept open, a pulse an octave down under it and the ring of
        // the two.
        constexpr Parameter growlBass[] = {
            { "synthMode", 3 },                                                 // oscillator 1 folds
            { "osc1Multiplier", 2 }, { "octave", 0 },
            { "osc1Ramp1Start", 0 }, { "osc1Ramp1End", 160 }, { "osc1Ramp1Time", 35 },
            { "osc1Ramp3Start", 255 }, { "osc1Ramp3End", 255 },
            { "osc2Mix", 150 }, { "osc2Ramp3Start", 255 }, { "osc2Ramp3End", 255 }, { "ringMod", 70 },
            { "ampEnvAttack", 1 }, { "ampEnvDecay", 60 }, { "ampEnvSustain", 210 }, { "ampEnvRelease", 15 },
            { "filterCutoff", 110 }, { "filterCutoffKey", 40 }, { "filterCutoffEnv", 30 }, { "filterResonance", 90 },
            { "reverbLevel", 10 },
        };

        //==========================================================================================
        // Drums (over the engine's default kit, which is the studio kit as it stands)

        using V = KitVoice;

        // Short, dry and tuned up: every voice stops early with no tail and little room, the
        // drums pitched higher with a brighter snap, the cymbals and the shaker higher and
        // brighter, so that the kit is not the studio kit cut short.
        constexpr KitParameter tightKit[] = {
            { V::kick, "note", 38 }, { V::kick, "decayHold", 35 }, { V::kick, "snapLevel", 150 }, { V::kick, "snapColor", 3 },
            { V::kick, "tailLevel", 0 },
            { V::snare, "note", 54 }, { V::snare, "snapColor", 4 }, { V::snare, "decayHold", 8 }, { V::snare, "ensnare", 170 },
            { V::snare, "tailLevel", 0 }, { V::snare, "fx", 20 },
            { V::clap, "flamCount", 3 }, { V::clap, "decayHold", 20 }, { V::clap, "tailLevel", 0 }, { V::clap, "fx", 10 },
            { V::lowTom, "note", 52 }, { V::highTom, "note", 59 },
            { V::lowTom, "decayHold", 25 }, { V::highTom, "decayHold", 20 }, { V::lowTom, "fx", 10 }, { V::highTom, "fx", 10 },
            { V::hat, "pitch", 225 }, { V::hat, "color", 180 }, { V::hat, "decayHold", 0 }, { V::hat, "filterCutoff", 210 },
            { V::hat, "fx", 10 },
            { V::crash, "pitch", 215 }, { V::crash, "color", 170 }, { V::crash, "decayHold", 5 }, { V::crash, "fx", 20 },
            { V::ride, "pitch", 190 }, { V::ride, "color", 170 }, { V::ride, "decayHold", 15 }, { V::ride, "fx", 10 },
            { V::shaker, "pitch", 235 }, { V::shaker, "decay", 60 }, { V::shaker, "fx", 10 },
        };

        // Played in a big room: long holds, long noisy tails, everything sent to the reverb, the
        // drums tuned down and the snare's snap and the cymbals darker.
        constexpr KitParameter roomKit[] = {
            { V::kick, "decayHold", 90 }, { V::kick, "tailLevel", 220 }, { V::kick, "tailDecay", 40 }, { V::kick, "fx", 160 },
            { V::snare, "decayHold", 70 }, { V::snare, "tailLevel", 230 }, { V::snare, "tailDecay", 60 }, { V::snare, "fx", 255 },
            { V::clap, "tailLevel", 200 }, { V::clap, "tailDecay", 90 }, { V::clap, "fx", 255 },
            { V::lowTom, "decayHold", 110 }, { V::highTom, "decayHold", 100 }, { V::lowTom, "fx", 220 }, { V::highTom, "fx", 220 },
            { V::lowTom, "tailLevel", 120 }, { V::highTom, "tailLevel", 120 },
            { V::hat, "decayHold", 60 }, { V::hat, "fx", 200 },
            { V::crash, "decayHold", 120 }, { V::crash, "fx", 255 },
            { V::ride, "decayHold", 110 }, { V::ride, "fx", 200 },
            { V::shaker, "fx", 220 },
            { V::kick, "note", 27 }, { V::snare, "note", 37 }, { V::lowTom, "note", 38 }, { V::highTom, "note", 45 },
            { V::snare, "snapColor", 1 }, { V::hat, "color", 60 }, { V::crash, "color", 50 }, { V::ride, "color", 50 },
        };

        // A long, low, gliding kick, deep toms, a snappy snare and a many-handed clap.
        constexpr KitParameter boomKit[] = {
            { V::kick, "note", 22 }, { V::kick, "decayHold", 150 }, { V::kick, "bendDepth", 80 }, { V::kick, "bendTime", 90 },
            { V::kick, "modulationDepth", 20 }, { V::kick, "snapLevel", 60 }, { V::kick, "level", 215 },
            { V::snare, "snapLevel", 255 }, { V::snare, "snapColor", 0 }, { V::snare, "decayHold", 40 }, { V::snare, "note", 50 },
            { V::clap, "flamCount", 6 }, { V::clap, "flamRate", 92 }, { V::clap, "level", 110 },
            { V::lowTom, "note", 33 }, { V::lowTom, "decayHold", 160 }, { V::lowTom, "bendDepth", 60 }, { V::lowTom, "bendTime", 80 },
            { V::highTom, "note", 40 }, { V::highTom, "decayHold", 150 }, { V::highTom, "bendDepth", 60 }, { V::highTom, "bendTime", 80 },
            { V::hat, "pitch", 230 }, { V::hat, "decayHold", 25 },
            { V::crash, "pitch", 140 },
            { V::ride, "pitch", 170 }, { V::ride, "color", 30 },
        };

        // Lo-fi: gritty, fuzzy drums with a rattling snare, dull cymbals and a loud shaker.
        constexpr KitParameter dustKit[] = {
            { V::kick, "grit", 180 }, { V::kick, "fuzz", 120 }, { V::kick, "decayHold", 70 }, { V::kick, "level", 170 },
            { V::snare, "ensnare", 255 }, { V::snare, "fuzz", 160 }, { V::snare, "note", 36 }, { V::snare, "level", 120 },
            { V::clap, "fuzz", 200 }, { V::clap, "grit", 80 },
            { V::lowTom, "grit", 120 }, { V::highTom, "grit", 120 }, { V::lowTom, "fuzz", 90 }, { V::highTom, "fuzz", 90 },
            { V::hat, "pitch", 60 }, { V::hat, "filterCutoff", 70 }, { V::hat, "decayHold", 40 },
            { V::crash, "pitch", 50 }, { V::crash, "filterCutoff", 60 },
            { V::ride, "pitch", 40 }, { V::ride, "filterCutoff", 50 },
            { V::shaker, "level", 200 }, { V::shaker, "density", 255 }, { V::shaker, "pitch", 120 },
            { V::kick, "pan", -30 }, { V::snare, "pan", 30 }, { V::hat, "pan", 60 }, { V::ride, "pan", -60 },
        };

        //==========================================================================================
        constexpr Preset presetTable[] = {
            { KiruMode::Drums,  "Studio Kit",     "0b0099ee1cb24aaf8cf2a5c12d1986f8", "A balanced kit for every style.",              "#factory #drums",           "Studio",        {}, {}, nullptr },
            { KiruMode::Drums,  "Tight Kit",      "156199b4e46841ecafc947dd42642351", "Short, dry drums, tuned up.",                  "#factory #drums #dry",      "Tight Kit",     {}, tightKit, nullptr },
            { KiruMode::Drums,  "Room Kit",       "72cf55c8504d40499c4e2106dd1c7ecf", "Drums in a big room, with long tails.",        "#factory #drums #room",     "Room Kit",      {}, roomKit, nullptr },
            { KiruMode::Drums,  "Boom Kit",       "47e1ce611775405481967cdb32241d1c", "A long gliding kick and deep toms.",           "#factory #drums #deep",     "Boom Kit",      {}, boomKit, nullptr },
            { KiruMode::Drums,  "Dust Kit",       "9122f9908cc14234b241c0a4acb8fd35", "Gritty lo-fi drums.",                          "#factory #drums #lofi",     "Dust Kit",      {}, dustKit, nullptr },

            { KiruMode::Bass,   "Round Bass",     "2f031bee3fe649dc8e703b491015edde", "A warm, round bass with a little bite.",       "#factory #bass",            "Round Bass",    roundBass, {}, nullptr },
            { KiruMode::Bass,   "Deep Bass",      "505afc1055594bd9879fa62ab4344f96", "A pure sub bass, an octave down.",             "#factory #bass #deep",      "Deep Water",    deepBass, {}, nullptr },
            { KiruMode::Bass,   "Pluck Bass",     "2fa1a42ae4d4494daf904aba3c5ce64c", "A plucked string bass.",                       "#factory #bass #pluck",     "Pluck Bass",    pluckBass, {}, nullptr },
            { KiruMode::Bass,   "Acid Bass",      "2091d1f1a0254fdbbc1290531d0099e9", "A squelching resonant bass.",                  "#factory #bass #acid",      "Circuit",       acidBass, {}, nullptr },
            { KiruMode::Bass,   "Growl Bass",     "d2cfe493b71142ca8839e1add17d5a62", "A folded, growling bass.",                     "#factory #bass #dark",      "Growl Bass",    growlBass, {}, nullptr },

            { KiruMode::Chords, "Soft Keys",      "ec3de9dc45064b91b7066e998859df2e", "Gentle electric keys.",                        "#factory #chords #keys",    "Soft Keys",     softKeys, {}, nullptr },
            { KiruMode::Chords, "Warm Pad",       "027fc0ada3e0439483f8a28d4e2ba312", "A slow, warm pad.",                            "#factory #chords #pad",     "Warm Pad",      warmPad, {}, nullptr },
            { KiruMode::Chords, "Pulse Stabs",    "ffadb72337394c50af0e2b5d37c3f2db", "Short bright chords with an echo.",            "#factory #chords #stab",    "Pulse Stabs",   pulseStabs, {}, nullptr },
            { KiruMode::Chords, "Glass Bells",    "40c0a1b327c348dba58bbd6b5c0c8fb8", "Ringing inharmonic bells.",                    "#factory #chords #bells",   "Glass Bells",   glassBells, {}, nullptr },
            { KiruMode::Chords, "Velvet Strings", "baff71ac5dcb4cf4a5a97e6e0511f776", "A sampled string ensemble.",                   "#factory #chords #sample",  "Bloom",         velvetStrings, {}, "Velvet Strings" },
            { KiruMode::Chords, "Reed Organ",     "fba3567fe64f4b94893e8186bdb358e9", "A sampled reed organ.",                        "#factory #chords #sample",  "Reed Organ",    reedOrgan, {}, "Reed Organ" },

            { KiruMode::Lead,   "Clear Lead",     "a11005db7b4847fdba1e35e708549f16", "A clear, hollow lead with an echo.",           "#factory #lead",            "Clear Lead",    clearLead, {}, nullptr },
            { KiruMode::Lead,   "Bright Lead",    "e372f59ef2574f4aba8b70acd8068ad5", "Bright detuned sawtooths with echoes.",        "#factory #lead #bright",    "Bright Lead",   brightLead, {}, nullptr },
            { KiruMode::Lead,   "Whistle Lead",   "2e8eb55b465c4384ba86f5e99b985b90", "A soft whistle an octave up.",                 "#factory #lead #soft",      "Whistle Lead",  whistleLead, {}, nullptr },
            { KiruMode::Lead,   "Fold Lead",      "d927446e217947e0851f0c74e0264ad3", "A lead that grows edges as it is held.",       "#factory #lead #edgy",      "Fold Lead",     foldLead, {}, nullptr },
            { KiruMode::Lead,   "Soft Flute",     "3ef27e6c60434bbda4f44d161ffa396b", "A sampled breathy flute.",                     "#factory #lead #sample",    "Soft Flute",    softFlute, {}, "Soft Flute" },
        };
    }

    std::span<const Parameter> synthBase()      { return synthBaseTable; }
    std::span<const Parameter> sampleBase()     { return sampleBaseTable; }
    std::span<const Preset> presets()           { return presetTable; }
}
