/*
 * Limits a block of 32 interleaved stereo frames in place. For each frame the envelope follows the
 * level of the channel sum first, and the gain computed from it then scales that same frame, so
 * both channels share one gain. The envelope carries over between blocks, so outputLimiterInit
 * must run before the first.
 */
#include "engine/OutputLimiter.h"

#include "engine/EngineFixedPoint.h"

using engine::clamp64;

void outputLimiterInit (OutputLimiter& limiter)
{
    limiter.envelope = 0;
    limiter.threshold = 819;
}

namespace
{
    constexpr int64_t fullScale = int64_t (1) << 26;

    // Rises faster than it falls: from 0, a level of 65536 adds 64 + 1024, while silence after an
    // envelope of 65536 removes only 64.
    void follow (OutputLimiter& limiter, int32_t s)
    {
        const int32_t a = engine::magnitude (s);
        const int32_t d = a - limiter.envelope;
        limiter.envelope += d >> 10;

        if (a > limiter.envelope)
            limiter.envelope += d >> 6;
    }
}

int32_t outputLimiterGain (const OutputLimiter& limiter)
{
    const int32_t t = int32_t (limiter.threshold) * 32768;
    const int32_t k = static_cast<int32_t> ((int64_t (1) << 31) - t);
    // Up to the threshold of 819 * 32768 the gain is 32358; the cap on the excess keeps it from
    // dropping below 15974, about half.
    const auto over = static_cast<int32_t> (clamp64 (int64_t (limiter.envelope) - t, 0, (int64_t (1) << 30) - 1));
    return (k - over) >> 16;
}

void outputLimiterProcess (OutputLimiter& limiter, int32_t* mainBus, bool stereo)
{
    for (int k = 0; k < 32; ++k)
    {
        // The clamp to 2^26 lets the scale by 32 just fit 32 bits.
        const int64_t left = clamp64 (mainBus[2 * k], -fullScale, fullScale - 1) * 32;
        const int64_t right = clamp64 (mainBus[2 * k + 1], -fullScale, fullScale - 1) * 32;

        if (stereo)
        {
            follow (limiter, engine::sat32 (left + right));
            const int64_t g = outputLimiterGain (limiter);
            mainBus[2 * k] = static_cast<int32_t> (clamp64 ((g * left) >> 16, -(int64_t (1) << 29), (int64_t (1) << 29) - 1) * 4);
            mainBus[2 * k + 1] = static_cast<int32_t> (clamp64 ((g * right) >> 16, -(int64_t (1) << 29), (int64_t (1) << 29) - 1) * 4);
        }
        else
        {
            // The channel sum is taken before the 32x scale, in 64 bits so it cannot wrap.
            const int64_t m = clamp64 (int64_t (mainBus[2 * k]) + mainBus[2 * k + 1], -fullScale, fullScale - 1) * 32;
            follow (limiter, static_cast<int32_t> (m));
            const int64_t g = outputLimiterGain (limiter);
            // Scaled by 2 rather than 4 because m already sums two channels. Writing at k never
            // overtakes the reads at 2k and 2k + 1.
            mainBus[k] = static_cast<int32_t> (clamp64 ((g * m) >> 16, -(int64_t (1) << 30), (int64_t (1) << 30) - 1) * 2);
        }
    }
}
