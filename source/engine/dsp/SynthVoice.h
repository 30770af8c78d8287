#pragma once

#include "engine/dsp/RampSet.h"
#include "engine/dsp/SamplePlayer.h"
#include "engine/dsp/VoiceEnvelope.h"
#include "engine/dsp/VoiceFilter.h"
#include "engine/dsp/VoiceMixer.h"
#include "engine/dsp/VoiceOscillator.h"
#include "engine/dsp/Waveguide.h"

#include <cstdint>

struct EnvelopeParams;
struct MidiChannelState;
struct stSampleSet;

/**
    One note of a melodic part. Per block: two oscillators (each shaped by three ramps) into the
    mixer with ring modulation and noise, the waveguide string, then the resonant filter, written
    into or added to the part buffer. Three envelopes, an LFO and the modulation matrix steer
    levels, filter and pitch. In synth modes 4 and 5 the sample player takes oscillator 1's place,
    shaped by oscillator 1's ramps; it stops when the voice ends.

    The voice keeps a pointer to its part's 128 patch bytes and re-reads some of them at every
    note on and every block, so a byte changed in place is heard without a new applyPatch.

    Modulation: four sources (0 touch, 1..3 the part's controllers CC-A..CC-C), three slots each
    (destination, weight) at patch bytes 104..127, into 15 destinations:
        0 cutoff, 1 resonance, 2 osc1 level, 3 osc1 vibrato, 4 osc2 level, 5 osc2 vibrato,
        6 ring level, 7 noise level, 8 LFO rate (Hz), 9..11 osc1 ramps, 12..14 osc2 ramps.
*/
struct SynthVoice
{
    static constexpr int numDestinations = 15;

    RampSet osc1Ramps, osc2Ramps;
    VoiceEnvelope ampEnv, vca2Env, filterEnv;
    const stSampleSet* sampleSet = nullptr;
    VoiceOscillator osc1, osc2;
    SamplePlayer player;                 // its lookup is the owner's, set once
    float osc1Level = 0, osc2Level = 0, ringLevel = 0, noiseLevel = 0;
    float osc1Freq = 440, osc2Freq = 440;
    VoiceMixer mixer;
    VoiceFilter filter;
    float filterEnvAmount = 0, keyTrack = 0, resonanceEnvAmount = 0;
    Waveguide waveguide;
    float noteFreq = 440;
    float waveguideLfoDepth = 0;
    float pitchMultiplier = 1.0f;
    float lfoPhase = 0;
    float modValue[numDestinations] = {};
    int16_t* output = nullptr;
    const uint8_t* patch = nullptr;
    float refFreq64 = 6.875f;
    uint8_t modSource[4] = {};
    uint8_t modDirty[numDestinations] = {};
    uint8_t active = 0;
    float lfoRateOffset = 0.12f, lfoRateScale = 0.04f;
    const int16_t* noise = nullptr;      // white noise A of the current block
    int16_t idleBlocks = 0;              // blocks since the envelopes went idle
    int32_t stringEnergy = 0;            // the waveguide's loop energy in the last block

    /** A voice whose envelopes have been idle this many blocks ends once its string is quiet
        (loop energy below quietStringEnergy), whatever residue its filter or string holds. */
    static constexpr int maxIdleBlocks = 3000;
    static constexpr int32_t quietStringEnergy = 32 * 64;

    static void construct (SynthVoice& voice);

    /** scratch: 128 samples shared by the part's voices; ring: 512 samples of its own. */
    static void attach (SynthVoice& voice, int16_t* scratch, int16_t* waveguideRing, const int16_t* noiseBuffer,
                        int16_t* output, EnvelopeParams* envelopeParams[3]);

    static void reset (SynthVoice& voice);
    static void applyPatch (SynthVoice& voice, const uint8_t* patchBytes, const stSampleSet* sampleSet);
    static void applyMatrix (SynthVoice& voice);
    static void markSource (SynthVoice& voice, int source);

    static void noteOn (SynthVoice& voice, int note, int velocity, bool detuneRandomly);
    static void release (SynthVoice& voice, int velocity);
    static void render (SynthVoice& voice, bool overwrite);

    /** Two voices of one part, as render (first, overwrite) then render (second, false), with
        their oscillators' offset filters, strings and filters run side by side. */
    static void renderPair (SynthVoice& first, SynthVoice& second, bool overwrite);

    /** One to eight voices of one part, as render on each in turn (the first overwriting when
        overwrite is set, the rest adding): from four on, their filters run side by side. */
    static void renderGroup (SynthVoice* const voices[], int count, bool overwrite);

    /** The voices of several parts in one pass, voice i written or added into outs[outIndex[i]]:
        each output gets what renderGroup (its voices, overwriting) gives, and one with no voices
        is left as it is. The voices of one output come one after another, in their order; up to
        maxPassVoices. With one scratch for all, every voice's oscillators, string and filter run
        side by side with every other's, so that the recursions of all the parts share vector
        lanes. */
    static constexpr int maxPassVoices = 16;
    static void renderParts (SynthVoice* const voices[], const int outIndex[], int count, int16_t* const outs[]);

    /** A block's two stages around the filter: everything up to it (its input left in mixer.out,
        the string's energy in stringEnergy), and the end test after it. */
    static void renderSource (SynthVoice& voice);
    static void updateLife (SynthVoice& voice);

    static void setChannel (SynthVoice& voice, const MidiChannelState& channels, int channel);
    static void setPitchMultiplier (SynthVoice& voice, float multiplier);
    static void setModSource (SynthVoice& voice, int index, int value);
    static void setReferenceFrequency (SynthVoice& voice, float hz);

    /** The LFO's shape for a phase in (-1, 1]: a parabolic sine, -1..1. */
    static float lfoShape (float phase);
};
