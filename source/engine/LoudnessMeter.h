#pragma once

#include "engine/Biquad.h"

#include <cstdint>

/**
    A gated loudness meter at 48 kHz: K-weighting (the high shelf and the high-pass of ITU-R
    BS.1770 for 48 kHz) into sub-blocks of 4,800 samples; each finished sub-block closes a block of
    the last four (400 ms, overlapping by 300 ms), which passes the absolute gate at -70 and the
    relative gate 10 below the absolutely gated mean. Means run over at most the last 50 blocks.
*/
struct LoudnessMeter
{
    static constexpr int defaultSubBlockLength = 4800;
    static constexpr float absoluteGate = 1.172465e-7f;    // -70 on the loudness scale
    static constexpr int blockSize = 32;

    Biquad shelf, highPass;
    float subBlockSums[4] = {};
    int32_t subBlockIndex = 0;
    int32_t subBlockLength = defaultSubBlockLength;
    int32_t subBlockCount = 0;           // samples in the current sub-block
    int32_t blocks = 0;                  // finished blocks, capped at 50
    int32_t gatedCount = 0;
    float absoluteMean = 0;
    float relativeMean = 0;
    float gatedSum = 0;
    float largestPower = 0;

    /** Filters set for 48 kHz, everything cleared. */
    LoudnessMeter();

    void process (const float* samples, int count = blockSize);
    void endSubBlock();
    void finish();
    void reset();

    /** The gated loudness: -0.691 + 10 log10 of the mean gated block power (-inf when none). */
    float getLoudness() const;

    static float powerToLoudness (float power);
};
