#include "engine/dsp/EffectReturn.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

namespace
{
    /** e0 + k step: its terms can pass 32 bits, the sum (a point between two 16-bit gains
        x 2^16) cannot, so it is formed modulo 2^32. */
    int32_t glide (int32_t e0, int32_t step, int k)
    {
        return static_cast<int32_t> (static_cast<uint32_t> (e0) + static_cast<uint32_t> (k) * static_cast<uint32_t> (step));
    }

    // The gain glides between two 16-bit gains, so e >> 16 and each sample stay 16 bits and
    // their products fit 32 bits: only the bus sums saturate. Each pair of outputs needs only
    // its input and the one before, so the block vectorises.
    ENGINE_KERNEL void addReturn (const int16_t* previous, const int16_t* u, int32_t e0, int32_t step,
                                         int32_t* mainBus, int firstWord)
    {
        for (int n = 0; n < 16; ++n)
        {
            const int32_t h = (int32_t (previous[n]) - u[n] + 2) >> 2;
            const int32_t early = engine::wrap16 (int32_t (previous[n]) - h);
            const int32_t late = engine::wrap16 (int32_t (u[n]) + h);
            const int32_t earlyGain = glide (e0, step, 2 * n + 1) >> 16;
            const int32_t lateGain = glide (e0, step, 2 * n + 2) >> 16;
            mainBus[4 * n + firstWord] = engine::addSat32 (mainBus[4 * n + firstWord], earlyGain * early);
            mainBus[4 * n + 2 + firstWord] = engine::addSat32 (mainBus[4 * n + 2 + firstWord], lateGain * late);
        }
    }

    /** addReturn for both channels at once: words 4n .. 4n + 3 (left and right early, then left
        and right late) in a row, which the vector loop reads and writes whole. */
    ENGINE_KERNEL void addReturns (const int16_t (*previous)[16], const int16_t* const u[2], int32_t e0, int32_t step, int32_t* mainBus)
    {
        for (int n = 0; n < 16; ++n)
        {
            const int32_t gains[2] = { glide (e0, step, 2 * n + 1) >> 16, glide (e0, step, 2 * n + 2) >> 16 };
            for (int c = 0; c < 2; ++c)
            {
                const int32_t h = (int32_t (previous[c][n]) - u[c][n] + 2) >> 2;
                const int32_t early = engine::wrap16 (int32_t (previous[c][n]) - h);
                const int32_t late = engine::wrap16 (int32_t (u[c][n]) + h);
                mainBus[4 * n + c] = engine::addSat32 (mainBus[4 * n + c], gains[0] * early);
                mainBus[4 * n + 2 + c] = engine::addSat32 (mainBus[4 * n + 2 + c], gains[1] * late);
            }
        }
    }
}

void effectReturnAddStereo (int16_t& lastLeft, int16_t& lastRight, int16_t lastGain, int16_t gain, const int16_t* left,
                            const int16_t* right, int32_t* mainBus)
{
    int16_t previous[2][16];
    previous[0][0] = lastLeft;
    previous[1][0] = lastRight;
    for (int n = 1; n < 16; ++n)
    {
        previous[0][n] = left[n - 1];
        previous[1][n] = right[n - 1];
    }

    const int16_t* const u[2] = { left, right };
    engine::runKernel<addReturns> (previous, u, int32_t (lastGain) * 65536, (int32_t (gain) - lastGain) * 2048, mainBus);
    lastLeft = left[15];
    lastRight = right[15];
}

void effectReturnAdd (int16_t& lastSample, int16_t lastGain, int16_t gain, const int16_t* u, int32_t* mainBus, int firstWord)
{
    int16_t previous[16];
    previous[0] = lastSample;
    for (int n = 1; n < 16; ++n)
        previous[n] = u[n - 1];

    engine::runKernel<addReturn> (previous, u, int32_t (lastGain) * 65536, (int32_t (gain) - lastGain) * 2048, mainBus, firstWord);
    lastSample = u[15];
}
