#pragma once

#include <cstdint>

/**
    The output stage: scales the main bus (nominal full scale 2^26) to the 32-bit output range and
    pulls the gain down once the envelope of L + R passes the threshold (fast rise, slow fall).
    With threshold 819, T = 26,836,992; a constant L = R = 2^20 settles at gain 31,744.
*/
struct OutputLimiter
{
    int32_t envelope = 0;
    int16_t threshold = 819;
};

void outputLimiterInit (OutputLimiter& limiter);

/** Stereo: 32 frames in place. Mono: frame k's mean of L and R goes to word k. */
void outputLimiterProcess (OutputLimiter& limiter, int32_t* mainBus, bool stereo);

/** The gain the limiter applies for its present envelope (>> 16 of K - over). */
int32_t outputLimiterGain (const OutputLimiter& limiter);
