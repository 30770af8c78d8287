#pragma once

#include <cstdint>

/** What the engine knows of one sample slot. */
struct stSampleInfo
{
    int32_t length = 0;          // frames
    int32_t loopStart = 0;
    int32_t loopEnd = 0;         // 0: no loop
    float pitch = 0;             // Hz when played at 48 kHz; negative: unpitched
};

/**
    The engine's fixed record of one part's sample set: up to 32 note ranges of up to 4 velocity
    layers, each layer naming one of the part's 96 slots. The engine numbers samples across parts
    as firstSlot + slot (part x 96 + slot). Thresholds are inclusive upper bounds.

    The record travels with 96 pointers to the slots' 16-bit data (null for an empty slot).
*/
struct stSampleSet
{
    static constexpr int numSlots = 96;
    static constexpr int maxRanges = 32;
    static constexpr int maxLayers = 4;

    int32_t firstSlot = 0;                       // first field: the lookup reads it
    uint16_t sampleIndex[maxRanges][maxLayers] = {};
    uint8_t numRanges = 0;                       // 0: the part plays no samples
    uint8_t noteThreshold[maxRanges - 1] = {};
    uint8_t numLayers[maxRanges] = {};
    uint8_t velocityThreshold[maxRanges][maxLayers - 1] = {};
    const stSampleInfo* samples[numSlots] = {};
};

/** The slot a note and a velocity pick (range by note, layer by velocity), or -1 when the set
    plays nothing there: no ranges, no layers, a slot of 96 or more, or an empty slot. */
int sampleSetSelect (const stSampleSet& set, int note, int velocity);

/** The pick for a note transposed by t semitones: a pitched sample is picked again for the note
    + t (clamped to 0..127), since the transposed note may fall in another range. */
int sampleSetSelectTransposed (const stSampleSet& set, int note, int velocity, int transpose);
