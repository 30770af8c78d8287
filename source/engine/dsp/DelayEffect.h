#pragma once

#include <cstdint>

struct EffectsMemory;

/**
    The echo send: 768 blocks of 16 samples at 24 kHz, each block stored as 16 signed bytes with
    its own exponent (block floating point), read back through a low-pass and a high-pass in the
    feedback path. The feedback holds while the input has been loud within the last read-offset
    blocks, then fades slowly toward 8,191. The read offset comes from the mix patch's time or,
    when tempo sync is on, from n twelfths of a beat.
*/
struct DelayEffect
{
    int8_t (*store)[16] = nullptr;
    uint8_t* exponents = nullptr;
    const uint8_t* patch = nullptr;      // the mix patch's bytes 28..32: time, low cut, low pass, feedback, tempo sync
    float tempo = 120.0f;
    int32_t lowPass = 0, highPass = 0;
    int16_t readOffset = 384;            // in blocks
    int16_t writePosition = 0;
    int16_t feedbackGain = 0;
    int16_t quietBlocks = 12288;
    uint8_t wrapped = 0;
};

namespace DelayPatchByte { enum { time = 0, lowCut, lowPass, feedback, tempoSync }; }

void delayEffectAttach (DelayEffect& delay, EffectsMemory& memory);

/** Feedback 0, quiet count 12,288, both filters 0, write position 0, not wrapped. */
void delayEffectReset (DelayEffect& delay);

/** Read offset from the patch: free time, or the tempo-synchronised one. */
void delayEffectUpdateReadOffset (DelayEffect& delay);

/** Stores the tempo (ignored unless finite and positive) and re-syncs the read offset. */
void delayEffectSetTempo (DelayEffect& delay, float beatsPerMinute);

/** 16 input samples at 24 kHz in, 16 output samples out (the buffers may not overlap). */
void delayEffectProcess (DelayEffect& delay, const int16_t* input, int16_t* output);

/** The read offset for a free time byte 0..127 (723 at 0, 1 at 127). */
int delayReadOffsetForTime (int time);

/** The read offset for tempo sync n (n twelfths of a beat) at a tempo. */
int delayReadOffsetForSync (int n, float beatsPerMinute);
