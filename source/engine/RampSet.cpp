/*
 * Runs three independent ramps and renders each, with a modulation amount added, into its own
 * stretch of 16-bit output. start sets value, increment and counter; each render call then draws a
 * line from the level and modulation of the last block to those of this one, and moves the state
 * on. Levels are held times 16384: level 1000 becomes 16384000, times 4 is 65536000, and the top
 * 16 bits give 1000 again.
 */
#include "engine/RampSet.h"

#include "engine/EngineFixedPoint.h"

namespace
{
    ENGINE_VECTOR_KERNEL void fillRamp (int16_t* out, uint32_t acc, uint32_t step)
    {
        for (int k = 0; k < engine::blockSize; ++k)
            out[k] = static_cast<int16_t> (static_cast<uint16_t> ((acc + uint32_t (k + 1) * step) >> 16));
    }
}

void RampSet::start (RampSet& ramps)
{
    for (int i = 0; i < 3; ++i)
    {
        ramps.value[i] = ramps.startLevel[i] * 16384;
        const int32_t time = ramps.time[i] != 0 ? ramps.time[i] : 1;
        ramps.increment[i] = ((ramps.endLevel[i] - ramps.startLevel[i]) * 16384) / time;
        ramps.counter[i] = ramps.time[i];
    }
}

void RampSet::render (RampSet& ramps, int16_t mod1, int16_t mod2, int16_t mod3)
{
    const int16_t mods[3] = { mod1, mod2, mod3 };
    constexpr int64_t top = (int64_t (1) << 30) - 1;

    for (int i = 0; i < 3; ++i)
    {
        const int64_t from = engine::clamp64 (int64_t (ramps.value[i]) + int64_t (ramps.lastMod[i]) * 16384, 0, top);
        const int64_t to = engine::clamp64 (int64_t (ramps.value[i]) + ramps.increment[i] + int64_t (mods[i]) * 16384, 0, top);

        // The accumulator runs 0..2^32 and wraps by design: unsigned.
        uint32_t acc = static_cast<uint32_t> (from) * 4u;
        // Times 4 for the accumulator's scale and divided by 32 steps makes a shift by 3; a
        // falling ramp's negative step works through unsigned wrap-around.
        const auto step = static_cast<uint32_t> (static_cast<int32_t> ((to - from) >> 3));
        int16_t* out = ramps.out + 32 * i;

        fillRamp (out, acc, step);

        ramps.value[i] = engine::sat32 (int64_t (ramps.value[i]) + ramps.increment[i]);

        if (ramps.counter[i] > 0)
        {
            // The last increment has already been added above, so a time of 3 adds it exactly
            // three times.
            if (ramps.counter[i] == 1)
                ramps.increment[i] = 0;
            --ramps.counter[i];
        }

        ramps.lastMod[i] = mods[i];
    }
}
