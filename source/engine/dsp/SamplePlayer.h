#pragma once

#include "engine/dsp/SampleLookup.h"

#include <cstdint>

struct stSampleInfo;
struct stSampleSet;

/**
    Plays one 16-bit sample of a part's sample set into 32-sample blocks: a gliding rate, 15-bit
    linear interpolation, an optional sustain loop, then a gain / soft-clip / rectify stage driven
    by three ramp arrays.

    The player holds no sample addresses of its own: it asks the lookup for the next chunk (at most
    2,048 samples; 1,024 just before a loop end, so that the chunk after it holds the loop end) one
    block before it needs it, and the owner resolves the lookup before every render. A chunk that
    does not arrive in time stops the player; a first chunk that has not arrived yet is waited for.

    A sample's record is checked when it starts, because the stored set puts no limits on it: a
    length of 0 or less plays nothing, a loop start outside 0..min(loop end, length) - 1 means no
    loop, a loop end past the length is clipped to it. A pitch of 0 (or not a number) plays at the
    sample's own rate, as an unpitched sample does.
*/
struct SamplePlayer
{
    static constexpr int maxChunk = 2048;
    static constexpr int livenessAfterRequest = 30;

    SampleReference reference;           // global index, next chunk's offset, its resolved data
    uint16_t requestLength = 0;
    SampleLookup* lookup = nullptr;
    const int16_t* chunk = nullptr;      // null: nothing to play
    const stSampleInfo* info = nullptr;
    int32_t pos = 0;                     // in the current chunk, samples x 2^15
    int32_t chunkStart = 0;
    int32_t length = 0;                  // the checked record, taken at start
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    float rateBase = 8192.0f;
    uint16_t prevRate = 0, rate = 0;     // x 8192
    int16_t lastSample = 0;
    int16_t dcState = 0;
    uint16_t chunkLength = 0;
    uint8_t looping = 0;
    uint8_t waiting = 0;
    uint8_t liveness = 0;                // 0: stopped or ended

    /** Picks the sample for the note and velocity (again for the transposed note when the first
        pick is pitched) and asks for its first chunk. freq: the voice's frequency in Hz;
        pitchOffset: semitones. */
    static void start (SamplePlayer& player, const stSampleSet* set, int note, int velocity, float freq, int pitchOffset);

    /** One block into out (32 samples); ramps: three 32-sample arrays (gain, saturation,
        rectify). */
    static void render (SamplePlayer& player, float rateMultiplier, const int16_t* ramps, int16_t* out);

    /** Plays the current sample again from its start. */
    static void restart (SamplePlayer& player);

    /** Silent until the next start. */
    static void stop (SamplePlayer& player);

    /** The chunk length for a request at this offset. */
    static int chunkLengthAt (const SamplePlayer& player, int32_t offset);

    /** Samples left to play: length - chunkStart - whole samples read in the current chunk;
        a looping sample never ends (the largest int32). */
    static int32_t samplesLeft (const SamplePlayer& player);
};
