#include "engine/dsp/OutputLimiter.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

using engine::clamp64;

void outputLimiterInit (OutputLimiter& limiter)
{
    limiter.envelope = 0;
    limiter.threshold = 819;
}

namespace
{
    constexpr int64_t fullScale = int64_t (1) << 26;

    int32_t gainFor (int32_t envelope, int16_t threshold)
    {
        const int32_t t = int32_t (threshold) * 32768;
        const int32_t k = static_cast<int32_t> ((int64_t (1) << 31) - t);
        const auto over = static_cast<int32_t> (clamp64 (int64_t (envelope) - t, 0, (int64_t (1) << 30) - 1));
        return (k - over) >> 16;
    }

    /** Each frame's scaled channels (or, mono, their scaled sum in left) and the magnitude the
        envelope follows. */
    ENGINE_KERNEL void scaleFrames (const int32_t* mainBus, bool stereo, int64_t* left, int64_t* right, int32_t* magnitudes)
    {
        for (int k = 0; k < 32; ++k)
        {
            if (stereo)
            {
                left[k] = clamp64 (mainBus[2 * k], -fullScale, fullScale - 1) * 32;
                right[k] = clamp64 (mainBus[2 * k + 1], -fullScale, fullScale - 1) * 32;
                magnitudes[k] = engine::magnitude (engine::sat32 (left[k] + right[k]));
            }
            else
            {
                // The channel sum is taken before the 32x scale, in 64 bits so it cannot wrap.
                left[k] = clamp64 (int64_t (mainBus[2 * k]) + mainBus[2 * k + 1], -fullScale, fullScale - 1) * 32;
                magnitudes[k] = engine::magnitude (static_cast<int32_t> (left[k]));
            }
        }
    }

    ENGINE_KERNEL void applyGains (int32_t* mainBus, bool stereo, const int64_t* left, const int64_t* right, const int32_t* gains)
    {
        for (int k = 0; k < 32; ++k)
        {
            const int64_t g = gains[k];
            if (stereo)
            {
                mainBus[2 * k] = static_cast<int32_t> (clamp64 ((g * left[k]) >> 16, -(int64_t (1) << 29), (int64_t (1) << 29) - 1) * 4);
                mainBus[2 * k + 1] = static_cast<int32_t> (clamp64 ((g * right[k]) >> 16, -(int64_t (1) << 29), (int64_t (1) << 29) - 1) * 4);
            }
            else
            {
                mainBus[k] = static_cast<int32_t> (clamp64 ((g * left[k]) >> 16, -(int64_t (1) << 30), (int64_t (1) << 30) - 1) * 2);
            }
        }
    }
}

int32_t outputLimiterGain (const OutputLimiter& limiter)
{
    return gainFor (limiter.envelope, limiter.threshold);
}

void outputLimiterProcess (OutputLimiter& limiter, int32_t* mainBus, bool stereo)
{
    // The envelope is the block's one recursion: the scaling before it and the gains after it run
    // in vector lanes, and the envelope stays in a register (the bus could alias the limiter).
    int64_t left[32], right[32];
    int32_t magnitudes[32], gains[32];
    engine::runKernel<scaleFrames> (mainBus, stereo, left, right, magnitudes);

    int32_t envelope = limiter.envelope;
    const int16_t threshold = limiter.threshold;
    for (int k = 0; k < 32; ++k)
    {
        // Fast rise, slow fall.
        const int32_t a = magnitudes[k];
        const int32_t d = a - envelope;
        envelope += d >> 10;
        if (a > envelope)
            envelope += d >> 6;
        gains[k] = gainFor (envelope, threshold);
    }
    limiter.envelope = envelope;

    engine::runKernel<applyGains> (mainBus, stereo, left, right, gains);
}
