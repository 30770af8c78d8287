#pragma once

#include "engine/dsp/RampSet.h"
#include "engine/dsp/SamplePlayer.h"

#include <cstdint>

struct stSampleSet;

/**
    One of the kit's four sample-drum voices: the sample player, shaped by gain, saturation and
    rectify ramps, under a decaying amplitude with a snap offset in the first blocks, a pitch bend
    that glides back to the sample's rate, and flams that restart the sample. A hold decay of 255
    keeps the amplitude until the note is released or the sample ends.

    It renders 32 samples into out; its ramps take the 96 samples after them.
*/
struct SampleDrumVoice
{
    int16_t* out = nullptr;              // 32 samples, then the three ramp arrays
    const uint8_t* patch = nullptr;      // the sample drum's 28 sound bytes
    const stSampleSet* sampleSet = nullptr;
    SamplePlayer player;
    RampSet ramps;
    float bendMultiplier = 1.0f, rateScale = 1.0f, bendCoefficient = 0, flamBend = 1.0f;
    int32_t amplitude = 0;
    int16_t snapLevel = 0, decay = 0, flamAmplitude = 0;
    int8_t snapBlocks = 0;
    uint8_t flamInterval = 1, flamsLeft = 0, flamTimer = 0;

    /** scratch: 128 samples. */
    static void attach (SampleDrumVoice& voice, int16_t* scratch);

    /** Starts the sample the note picks; returns the start amplitude. */
    static int32_t start (SampleDrumVoice& voice, const uint8_t* sound, int note, int velocity, float frequency);
    static void release (SampleDrumVoice& voice);
    static void render (SampleDrumVoice& voice);
    static void reset (SampleDrumVoice& voice);

    /** Sounding, so not free: amplitude above 0 with a live player, or flams to come. */
    static bool busy (const SampleDrumVoice& voice);
};
