#pragma once

#include "shell/TreeProperty.h"

#include <cstdint>
#include <functional>

/**
    The parameter lists of the sound patch trees, one list per patch class. Each list is the one
    source of its class: the identifiers, the typed members, the accessors, the callbacks, the
    dispatcher and the defaults are all generated from it, and so is the record enumeration of the
    patch tables (KiruPatchTables.h). The order of a list is the declaration order of its class, the
    order of dispatch and of the defaults, and the order of the fields in the device record.

    Every row is X (name, Name, block, k): the parameter (the tree property name), the same with its
    first letter raised, and where its byte lies: block offset k of the record block named (Synth
    and Mixer rows give the record offset itself).
*/

// The synth record (128 bytes): 99 fields; offsets 12-15, 56-67, 82-85, 88-92 and 100-103 are reserved.
#define KIRU_SYNTH_PATCH_PARAMETERS(X) \
    X (synthMode, SynthMode, Synth, 0) X (octave, Octave, Synth, 1) X (osc1Multiplier, Osc1Multiplier, Synth, 2) \
    X (osc1Detune, Osc1Detune, Synth, 3) X (osc1Mix, Osc1Mix, Synth, 4) X (osc2Multiplier, Osc2Multiplier, Synth, 5) \
    X (osc2Detune, Osc2Detune, Synth, 6) X (osc2Mix, Osc2Mix, Synth, 7) X (ringMod, RingMod, Synth, 8) \
    X (noiseMix, NoiseMix, Synth, 9) X (osc1Vibrato, Osc1Vibrato, Synth, 10) X (osc2Vibrato, Osc2Vibrato, Synth, 11) \
    X (osc1Ramp1Start, Osc1Ramp1Start, Synth, 16) X (osc1Ramp1End, Osc1Ramp1End, Synth, 17) X (osc1Ramp1Time, Osc1Ramp1Time, Synth, 18) \
    X (osc1Ramp2Start, Osc1Ramp2Start, Synth, 19) X (osc1Ramp2End, Osc1Ramp2End, Synth, 20) X (osc1Ramp2Time, Osc1Ramp2Time, Synth, 21) \
    X (osc1Ramp3Start, Osc1Ramp3Start, Synth, 22) X (osc1Ramp3End, Osc1Ramp3End, Synth, 23) X (osc1Ramp3Time, Osc1Ramp3Time, Synth, 24) \
    X (osc2Ramp1Start, Osc2Ramp1Start, Synth, 25) X (osc2Ramp1End, Osc2Ramp1End, Synth, 26) X (osc2Ramp1Time, Osc2Ramp1Time, Synth, 27) \
    X (osc2Ramp2Start, Osc2Ramp2Start, Synth, 28) X (osc2Ramp2End, Osc2Ramp2End, Synth, 29) X (osc2Ramp2Time, Osc2Ramp2Time, Synth, 30) \
    X (osc2Ramp3Start, Osc2Ramp3Start, Synth, 31) X (osc2Ramp3End, Osc2Ramp3End, Synth, 32) X (osc2Ramp3Time, Osc2Ramp3Time, Synth, 33) \
    X (ampEnvAttack, AmpEnvAttack, Synth, 34) X (ampEnvPeakVelocity, AmpEnvPeakVelocity, Synth, 35) X (ampEnvDecay, AmpEnvDecay, Synth, 36) \
    X (ampEnvSustain, AmpEnvSustain, Synth, 37) X (ampEnvSustainVelocity, AmpEnvSustainVelocity, Synth, 38) \
    X (ampEnvRelease, AmpEnvRelease, Synth, 39) X (ampEnvReleaseVelocity, AmpEnvReleaseVelocity, Synth, 40) \
    X (filterEnvAttack, FilterEnvAttack, Synth, 41) X (filterEnvPeakVelocity, FilterEnvPeakVelocity, Synth, 42) \
    X (filterEnvDecay, FilterEnvDecay, Synth, 43) X (filterEnvSustain, FilterEnvSustain, Synth, 44) \
    X (filterEnvSustainVelocity, FilterEnvSustainVelocity, Synth, 45) X (filterEnvRelease, FilterEnvRelease, Synth, 46) \
    X (filterEnvReleaseVelocity, FilterEnvReleaseVelocity, Synth, 47) \
    X (vca2EnvAttack, Vca2EnvAttack, Synth, 48) X (vca2EnvPeakVelocity, Vca2EnvPeakVelocity, Synth, 49) X (vca2EnvDecay, Vca2EnvDecay, Synth, 50) \
    X (vca2EnvSustain, Vca2EnvSustain, Synth, 51) X (vca2EnvSustainVelocity, Vca2EnvSustainVelocity, Synth, 52) \
    X (vca2EnvRelease, Vca2EnvRelease, Synth, 53) X (vca2EnvReleaseVelocity, Vca2EnvReleaseVelocity, Synth, 54) \
    X (envSelect, EnvSelect, Synth, 55) \
    X (wgMode, WgMode, Synth, 68) X (wgPitch, WgPitch, Synth, 69) X (wgRegeneration, WgRegeneration, Synth, 70) \
    X (wgDampOnHold, WgDampOnHold, Synth, 71) X (wgDampOnRelease, WgDampOnRelease, Synth, 72) X (wgMixBack, WgMixBack, Synth, 73) \
    X (wgMixForward, WgMixForward, Synth, 74) X (wgLFOMod, WgLFOMod, Synth, 75) \
    X (filterMode, FilterMode, Synth, 76) X (filterCutoff, FilterCutoff, Synth, 77) X (filterCutoffKey, FilterCutoffKey, Synth, 78) \
    X (filterCutoffEnv, FilterCutoffEnv, Synth, 79) X (filterResonance, FilterResonance, Synth, 80) \
    X (filterResonanceEnv, FilterResonanceEnv, Synth, 81) \
    X (lfoRate, LfoRate, Synth, 86) X (lfoMode, LfoMode, Synth, 87) \
    X (outputLevel, OutputLevel, Synth, 93) X (reverbLevel, ReverbLevel, Synth, 94) X (delayLevel, DelayLevel, Synth, 95) \
    X (effectSelect, EffectSelect, Synth, 96) X (effectDepth, EffectDepth, Synth, 97) X (effectParam1, EffectParam1, Synth, 98) \
    X (effectParam2, EffectParam2, Synth, 99) \
    X (modSource1_1Destination, ModSource1_1Destination, Synth, 104) X (modSource1_1Weight, ModSource1_1Weight, Synth, 105) \
    X (modSource1_2Destination, ModSource1_2Destination, Synth, 106) X (modSource1_2Weight, ModSource1_2Weight, Synth, 107) \
    X (modSource1_3Destination, ModSource1_3Destination, Synth, 108) X (modSource1_3Weight, ModSource1_3Weight, Synth, 109) \
    X (modSource2_1Destination, ModSource2_1Destination, Synth, 110) X (modSource2_1Weight, ModSource2_1Weight, Synth, 111) \
    X (modSource2_2Destination, ModSource2_2Destination, Synth, 112) X (modSource2_2Weight, ModSource2_2Weight, Synth, 113) \
    X (modSource2_3Destination, ModSource2_3Destination, Synth, 114) X (modSource2_3Weight, ModSource2_3Weight, Synth, 115) \
    X (modSource3_1Destination, ModSource3_1Destination, Synth, 116) X (modSource3_1Weight, ModSource3_1Weight, Synth, 117) \
    X (modSource3_2Destination, ModSource3_2Destination, Synth, 118) X (modSource3_2Weight, ModSource3_2Weight, Synth, 119) \
    X (modSource3_3Destination, ModSource3_3Destination, Synth, 120) X (modSource3_3Weight, ModSource3_3Weight, Synth, 121) \
    X (modSource4_1Destination, ModSource4_1Destination, Synth, 122) X (modSource4_1Weight, ModSource4_1Weight, Synth, 123) \
    X (modSource4_2Destination, ModSource4_2Destination, Synth, 124) X (modSource4_2Weight, ModSource4_2Weight, Synth, 125) \
    X (modSource4_3Destination, ModSource4_3Destination, Synth, 126) X (modSource4_3Weight, ModSource4_3Weight, Synth, 127)

// One synthesised drum of the kit record: its sound block (20 bytes), its mix block (8) and its note.
#define KIRU_DRUM_PATCH_PARAMETERS(X) \
    X (drumMode, DrumMode, DrumSound, 0) X (ampVelocity, AmpVelocity, DrumSound, 1) X (snapLevel, SnapLevel, DrumSound, 2) \
    X (snapColor, SnapColor, DrumSound, 3) X (bendDepth, BendDepth, DrumSound, 4) X (bendTime, BendTime, DrumSound, 5) \
    X (modulationRatio, ModulationRatio, DrumSound, 6) X (modulationDetune, ModulationDetune, DrumSound, 7) \
    X (modulationDepth, ModulationDepth, DrumSound, 8) X (modulationVelocityDepth, ModulationVelocityDepth, DrumSound, 9) \
    X (decayRelease, DecayRelease, DrumSound, 10) X (decayHold, DecayHold, DrumSound, 11) X (ensnare, Ensnare, DrumSound, 12) \
    X (grit, Grit, DrumSound, 13) X (flamCount, FlamCount, DrumSound, 14) X (flamRate, FlamRate, DrumSound, 15) \
    X (fuzz, Fuzz, DrumSound, 16) \
    X (level, Level, DrumMix, 0) X (pan, Pan, DrumMix, 1) X (tailLevel, TailLevel, DrumMix, 2) \
    X (tailDelay, TailDelay, DrumMix, 3) X (tailDecay, TailDecay, DrumMix, 4) X (fx, Fx, DrumMix, 5) \
    X (note, Note, DrumNote, 0)

// One cymbal: its sound block (16 bytes) and its mix block (4).
#define KIRU_CYMBAL_PATCH_PARAMETERS(X) \
    X (cymbalMode, CymbalMode, CymbalSound, 0) X (ampVelocity, AmpVelocity, CymbalSound, 1) X (pitch, Pitch, CymbalSound, 2) \
    X (color, Color, CymbalSound, 3) X (filterCutoff, FilterCutoff, CymbalSound, 4) X (filterVelocity, FilterVelocity, CymbalSound, 5) \
    X (filterDecay, FilterDecay, CymbalSound, 6) X (decayRelease, DecayRelease, CymbalSound, 7) X (decayHold, DecayHold, CymbalSound, 8) \
    X (flamCount, FlamCount, CymbalSound, 9) X (flamRate, FlamRate, CymbalSound, 10) \
    X (level, Level, CymbalMix, 0) X (pan, Pan, CymbalMix, 1) X (fx, Fx, CymbalMix, 2)

// The shaker: its sound block (12 bytes, 7-11 reserved) and its mix block (4).
#define KIRU_SHAKER_PATCH_PARAMETERS(X) \
    X (shakerMode, ShakerMode, ShakerSound, 0) X (velocityResponse, VelocityResponse, ShakerSound, 1) \
    X (shakeResponse, ShakeResponse, ShakerSound, 2) X (pitch, Pitch, ShakerSound, 3) X (resonance, Resonance, ShakerSound, 4) \
    X (density, Density, ShakerSound, 5) X (decay, Decay, ShakerSound, 6) \
    X (level, Level, ShakerMix, 0) X (pan, Pan, ShakerMix, 1) X (fx, Fx, ShakerMix, 2)

// The mixer record (52 bytes) as the device addresses it: tempo sync at 35 and pre-delay at 38
// (the engine's own mixer record places them elsewhere). Each row also names the record field.
#define KIRU_MIXER_PATCH_PARAMETERS(X) \
    X (part1MixLevel, Part1MixLevel, Mixer, 0, "partMixes0_level") X (part1MixPan, Part1MixPan, Mixer, 1, "partMixes0_pan") \
    X (part1MixFxA, Part1MixFxA, Mixer, 2, "partMixes0_fxA") X (part1MixFxB, Part1MixFxB, Mixer, 3, "partMixes0_fxB") \
    X (part2MixLevel, Part2MixLevel, Mixer, 8, "partMixes1_level") X (part2MixPan, Part2MixPan, Mixer, 9, "partMixes1_pan") \
    X (part2MixFxA, Part2MixFxA, Mixer, 10, "partMixes1_fxA") X (part2MixFxB, Part2MixFxB, Mixer, 11, "partMixes1_fxB") \
    X (part3MixLevel, Part3MixLevel, Mixer, 16, "partMixes2_level") X (part3MixPan, Part3MixPan, Mixer, 17, "partMixes2_pan") \
    X (part3MixFxA, Part3MixFxA, Mixer, 18, "partMixes2_fxA") X (part3MixFxB, Part3MixFxB, Mixer, 19, "partMixes2_fxB") \
    X (drumsLevel, DrumsLevel, Mixer, 24, "drumsLevel") X (drumsReverbLevel, DrumsReverbLevel, Mixer, 25, "drumsReverbLevel") \
    X (delayTime, DelayTime, Mixer, 28, "delayPatch_time") X (delayLowCut, DelayLowCut, Mixer, 29, "delayPatch_lowCut") \
    X (delayLowPass, DelayLowPass, Mixer, 30, "delayPatch_lowPass") X (delayFeedback, DelayFeedback, Mixer, 31, "delayPatch_feedback") \
    X (delayTempoSync, DelayTempoSync, Mixer, 35, "delayPatch_tempoSync") X (delayLevel, DelayLevel, Mixer, 36, "delayLevel") \
    X (reverbMode, ReverbMode, Mixer, 37, "reverbPatch_mode") X (reverbPreDelay, ReverbPreDelay, Mixer, 38, "reverbPatch_predelay") \
    X (reverbTime, ReverbTime, Mixer, 39, "reverbPatch_time") X (reverbDamping, ReverbDamping, Mixer, 40, "reverbPatch_damping") \
    X (reverbLevel, ReverbLevel, Mixer, 45, "reverbLevel")

// The pieces a patch class is generated from (used inside the class body).
#define KIRU_PATCH_ID(name, Name, ...)          static inline const juce::Identifier name { #name };
#define KIRU_PATCH_ACCESSORS(name, Name, ...) \
    int get##Name() const                       { return name.get(); } \
    void set##Name (uint8_t value)              { name.set (static_cast<int> (value), false); }
#define KIRU_PATCH_CALLBACK(name, Name, ...)    std::function<void (uint8_t)> on##Name;
#define KIRU_PATCH_MEMBER(name, Name, ...)      TreeProperty<int> name { *this, Ids::name, 0 };
#define KIRU_PATCH_DISPATCH(name, Name, ...)    || KiruPatchParameters::dispatchByte (name, property, on##Name)
#define KIRU_PATCH_DEFAULT(name, Name, ...)     name.writeDefault (false);
#define KIRU_PATCH_COUNT(name, Name, ...)       + 1

namespace KiruPatchParameters
{
    /** A parameter's callback gets the low 8 bits of the stored value: the device byte. */
    template <typename Callback>
    bool dispatchByte (const TreeProperty<int>& parameter, const juce::Identifier& changed, const Callback& callback)
    {
        if (changed != parameter.id())
            return false;

        if (callback)
            callback (static_cast<uint8_t> (parameter.get() & 0xff));

        return true;
    }
}
