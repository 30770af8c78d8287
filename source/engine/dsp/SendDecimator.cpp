/*
 * Halves the rate of the interleaved send bus, one word of each frame per channel. Each output
 * advances the smoother over two frames and sums both results, then subtracts scaled earlier
 * outputs.
 */
#include "engine/dsp/SendDecimator.h"

#include "engine/dsp/EngineFixedPoint.h"

void sendDecimatorReset (SendDecimator& decimator)
{
    decimator = {};
}

namespace
{
    void processChannel (SendDecimator::Channel& c, const int32_t* bus, int offset, int16_t* out)
    {
        // Differences and the pair sum can pass 32 bits with loud sends: 64-bit, saturated. The
        // state in locals: the stores through out could alias it otherwise.
        int64_t s = c.smooth;
        int32_t previous = c.previous, beforePrevious = c.beforePrevious;

        for (int n = 0; n < engine::effectBlockSize; ++n)
        {
            // Four words are two stereo frames, and offset picks the channel's word.
            const int64_t a = s + ((int64_t (bus[4 * n + offset]) - s) >> 2);
            const int64_t b = a + ((int64_t (bus[4 * n + 2 + offset]) - a) >> 2);
            s = b;
            const int32_t t = engine::sat32Rare (a + b);
            // From a cleared state, two inputs of 65536 give a = 16384, b = 28672, t = 45056 and y
            // = 22528, so 5 goes out and 2816 is kept.
            const int32_t y = engine::sat32Rare (int64_t (t >> 1) - previous - beforePrevious);
            beforePrevious = previous;
            previous = y >> 3;
            out[n] = engine::sat16 (y >> 12);
        }

        c.previous = previous;
        c.beforePrevious = beforePrevious;
        c.smooth = engine::sat32 (s + 1);
    }
}

void sendDecimatorProcess (SendDecimator& decimator, const int32_t* sendBus, int16_t* reverbIn, int16_t* delayIn)
{
    processChannel (decimator.reverb, sendBus, 0, reverbIn);
    processChannel (decimator.delay, sendBus, 1, delayIn);
}
