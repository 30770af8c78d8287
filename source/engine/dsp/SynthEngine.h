#pragma once

#include "engine/dsp/ClickGenerator.h"
#include "engine/dsp/DelayEffect.h"
#include "engine/dsp/DrumKitPart.h"
#include "engine/dsp/MonoSynthPart.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/OutputLimiter.h"
#include "engine/dsp/PolySynthPart.h"
#include "engine/dsp/ReverbEffect.h"
#include "engine/dsp/SendDecimator.h"

#include <cstdint>

struct EffectsMemory;
struct EngineWorkBuffers;
struct SampleLookup;
struct stSampleSet;

/**
    The sound engine: four parts (0 Lead and 1 Chords, six voices each; 2 Bass, one voice with a
    note stack; 3 Drums) mixed into a stereo main bus and a reverb/delay send bus, the send
    effects at 24 kHz, a click and an output limiter, rendered at 48 kHz in 32-frame blocks.

    A plain record driven by free functions that take it first. It allocates nothing: its owner
    provides the work buffers and the effects memory. Every call must come from the rendering
    thread; the engine has no locks. Order: synthEngineInit, synthEngineAttachMemory, then
    renders with MIDI and patch calls between blocks; the owner resolves the sample lookup before
    every render, so a sample started by MIDI sounds in the same block.
*/
struct SynthEngine
{
    uint8_t controllerNumbers[4][6];     // per part: slots 0..2 CC-A..C, 3 kit shake, 4 reverb send, 5 delay send
    PolySynthPart lead, chords;
    MonoSynthPart bass;
    DrumKitPart kit;
    NoiseSource noise;
    EngineWorkBuffers* work = nullptr;
    DelayEffect delay;
    ReverbEffect reverb;
    SendDecimator decimator;
    int16_t delayLastSample = 0, delayLastGain = 0;
    int16_t reverbLastLeft = 0, reverbLastRight = 0, reverbLastGain = 0;
    ClickGenerator click;
    const uint8_t* mixPatch = nullptr;   // null until synthEngineSetMixPatch
    const uint8_t* synthPatches[3] = {}; // the melodic parts' patches, for their gains
    int32_t headroom = 65536;            // 65,536 = unity
    int16_t mainLeftGain[3], mainRightGain[3], reverbSendGain[3], delaySendGain[3];
    int16_t drumGain = 17000, drumReverbGain = 17000;
    uint8_t runningStatus[4] = {};
    uint8_t reverbSendController[3] = {}, delaySendController[3] = {};
    OutputLimiter limiter;
};

SynthEngine& synthEngineInit (SynthEngine& engine);
void synthEngineAttachMemory (SynthEngine& engine, EngineWorkBuffers& workBuffers, EffectsMemory& effectsMemory);

/** One block. Stereo: 32 interleaved frames; mono: 32 samples in the first 32 words. Full scale
    is the 32-bit range. */
const int32_t* synthEngineRender (SynthEngine& engine, bool stereo);

/** Consumes MIDI bytes for part 0..3 (running status carries across calls); returns the bytes
    consumed. A message cut off at the end is left unconsumed; another part consumes nothing but
    reports the whole length. */
int synthEngineProcessMidi (SynthEngine& engine, int part, const uint8_t* bytes, int length);

/** The 52 mix bytes; the engine keeps the pointer and re-reads the bytes. */
void synthEngineSetMixPatch (SynthEngine& engine, const uint8_t* mixPatch);
void synthEngineSetSynthPatch (SynthEngine& engine, int part, const uint8_t* patchBytes, const stSampleSet* sampleSet);
void synthEngineSetKitPatch (SynthEngine& engine, const uint8_t* kitBytes, const stSampleSet* sampleSet);

/** Where every voice's and sample drum's player asks for its chunks (null: players stay silent). */
void synthEngineSetSampleLookup (SynthEngine& engine, SampleLookup* lookup);

/** Part 0..3, or a negative part for all four. */
void synthEngineAllNotesOff (SynthEngine& engine, int part);
void synthEngineReset (SynthEngine& engine);
void synthEngineSetTempo (SynthEngine& engine, float beatsPerMinute);
void synthEngineTriggerClick (SynthEngine& engine, int accent, float volume);

void synthEngineSetBendRange (SynthEngine& engine, int part, int semitones);
void synthEngineSetMasterBendRange (SynthEngine& engine, int part, int semitones);
void synthEngineSetControllerNumber (SynthEngine& engine, int part, int slot, int controller);

/** The mix bytes the engine reads: the set patch, or the default mix before one is set. */
const uint8_t* synthEngineMixBytes (const SynthEngine& engine);

/** Recomputes part p's main and send gains from the mix, its patch and its send controllers. */
void synthEngineRecomputePartGains (SynthEngine& engine, int part);

/** Headroom gain for the sum of the three part levels and the drum level (65,536 up to 816). */
int32_t synthEngineHeadroomFor (int levelSum);
