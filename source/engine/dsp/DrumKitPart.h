#pragma once

#include "engine/dsp/KitCymbalVoice.h"
#include "engine/dsp/KitDrumVoice.h"
#include "engine/dsp/KitShaker.h"
#include "engine/dsp/SampleDrumVoice.h"

#include <cstdint>

struct SampleLookup;
struct stSampleSet;

/**
    The drum part: the 903-byte kit record (see KitRecordLayout) played by five synthesised drums,
    three cymbals, the shaker and sixteen sample drums that share four voices. Each drum and
    sample drum also starts a stereo noise tail (21 in all) after its tail delay.

    Per block the kit overwrites the main bus with its tails, adds every sounding instrument with
    its left, right and reverb gains (64-bit sums, saturated), and adds its reverb sends to the
    left words of the send bus that follows the main bus. There are no choke groups: a note never
    silences another instrument; a struck drum or cymbal restarts at once. A sample drum reuses
    the voice that holds its note, else a free one, else takes the busy voice with the fewest
    samples left (a looping sample never ends; ties go to the lowest voice).

    Until a kit record is applied, notes and the shake controller are ignored.
*/
struct DrumKitPart
{
    static constexpr int numTails = 21;
    static constexpr int numSampleVoices = 4;
    static constexpr int numInstruments = 25;

    int32_t* bus = nullptr;              // 64 words of main bus, then 64 of send bus
    const int16_t* noise = nullptr;      // white A, white B, band A, band B: 32 each
    int16_t* scratch = nullptr;          // 128: an instrument's block, then a sample drum's ramps
    const uint8_t* kit = nullptr;
    float refFreq32 = 13.75f;
    KitDrumVoice drums[5];
    KitCymbalVoice cymbals[3];
    KitShaker shaker;
    SampleDrumVoice sampleVoices[numSampleVoices];
    uint8_t voiceInstrument[numSampleVoices] = {};
    uint8_t voiceNote[numSampleVoices] = {};
    int32_t tailLeft[numTails] = {}, tailRight[numTails] = {};
    int32_t tailStartLeft[numTails] = {}, tailStartRight[numTails] = {};
    int32_t tailSumLeft = 0, tailSumRight = 0;
    int16_t tailDecay[numTails] = {};
    int16_t tailNoiseLeft = 0, tailNoiseRight = 0;
    uint8_t tailWait[numTails] = {};
    int16_t gainLeft[numInstruments] = {}, gainRight[numInstruments] = {}, gainReverb[numInstruments] = {};
    uint8_t channel[9] = {}, voiceChannel[numSampleVoices] = {};

    static void construct (DrumKitPart& kit);
    static void attach (DrumKitPart& kit, int16_t* scratch, const int16_t* noise, int32_t* bus);
    static void setSampleLookup (DrumKitPart& kit, SampleLookup* lookup);
    static void setReferenceFrequency (DrumKitPart& kit, float hz);
    static void applyKitPatch (DrumKitPart& kit, const uint8_t* kitRecord, const stSampleSet* sampleSet);
    static void reset (DrumKitPart& kit);
    static void noteOn (DrumKitPart& kit, int channel, int note, int velocity);
    static void noteOff (DrumKitPart& kit, int channel, int note);

    /** The shake controller, from the channel the shaker was struck on or channel 0. */
    static void shakeControl (DrumKitPart& kit, int channel, int value);
    static void render (DrumKitPart& kit);

    /** The voice a new sample drum takes: the one holding the note, else the first free, else
        the busy one with the fewest samples left. */
    static int chooseSampleVoice (const DrumKitPart& kit, int note);
};
