/*
 * Mixes 16 effect samples into one channel of an interleaved stereo bus at twice their rate,
 * interpolating between neighbours and ramping the gain.
 */
#include "engine/EffectReturn.h"

#include "engine/EngineFixedPoint.h"

void effectReturnAdd (int16_t& lastSample, int16_t lastGain, int16_t gain, const int16_t* u, int32_t* mainBus, int firstWord)
{
    // 65536 / 32 = 2048: the ramp reaches the new gain at the 32nd output.
    const int32_t step = (int32_t (gain) - lastGain) * 2048;
    int32_t e = int32_t (lastGain) * 65536;
    int16_t previous = lastSample;

    for (int n = 0; n < 16; ++n)
    {
        // From 0 to 100, h is -25, giving 25 and 75.
        const int32_t h = (int32_t (previous) - u[n] + 2) >> 2;
        e += step;
        const int32_t early = engine::wrap16 (int32_t (previous) - h);
        int32_t& w0 = mainBus[4 * n + firstWord];
        w0 = engine::sat32 (int64_t (w0) + (e >> 16) * early);
        e += step;
        const int32_t late = engine::wrap16 (int32_t (u[n]) + h);
        int32_t& w1 = mainBus[4 * n + 2 + firstWord];
        w1 = engine::sat32 (int64_t (w1) + (e >> 16) * late);
        previous = u[n];
    }

    lastSample = u[15];
}
