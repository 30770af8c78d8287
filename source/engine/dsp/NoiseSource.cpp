#include "engine/dsp/NoiseSource.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/EngineWorkBuffers.h"

void noiseSourceInit (NoiseSource& noise)
{
    noise.seed = 12345;
    noise.lowPassA = noise.lowPassB = noise.highPassA = noise.highPassB = 0;
}

namespace
{
    constexpr uint32_t multiplier = 214913u, increment = 2531011u;
    constexpr int steps = 2 * engine::blockSize;

    /** The generator j + 1 steps on from any seed s is a_j s + c_j (modulo 2^32), so that a
        block's seeds need no chain from one to the next and the loop forming them vectorises. */
    struct JumpTable
    {
        uint32_t a[steps], c[steps];
    };

    constexpr JumpTable jumps = []
    {
        JumpTable t {};
        uint32_t a = 1, c = 0;
        for (int j = 0; j < steps; ++j)
        {
            a *= multiplier;
            c = c * multiplier + increment;
            t.a[j] = a;
            t.c[j] = c;
        }
        return t;
    }();

    ENGINE_KERNEL void formSeeds (uint32_t seed, uint32_t* seeds)
    {
        for (int j = 0; j < steps; ++j)
            seeds[j] = jumps.a[j] * seed + jumps.c[j];
    }

    void step (uint32_t seed, int32_t& lowPass, int32_t& highPass, int16_t& white, int16_t& band)
    {
        const auto signedSeed = static_cast<int32_t> (seed);
        white = static_cast<int16_t> (signedSeed >> 16);
        const int32_t x = signedSeed >> 2;
        lowPass += (x - lowPass) >> 6;
        const int32_t d = lowPass - highPass;
        highPass += d >> 3;
        band = engine::wrap16 (d >> 11);
    }
}

void noiseSourceRender (NoiseSource& noise)
{
    auto& b = *noise.buffers;

    // The two streams take the generator's steps in turn: A the odd ones, B the even ones.
    uint32_t seeds[steps];
    engine::runKernel<formSeeds> (noise.seed, seeds);
    int32_t lowPassA = noise.lowPassA, highPassA = noise.highPassA, lowPassB = noise.lowPassB, highPassB = noise.highPassB;
    for (int k = 0; k < engine::blockSize; ++k)
    {
        step (seeds[2 * k], lowPassA, highPassA, b.whiteNoiseA[k], b.bandNoiseA[k]);
        step (seeds[2 * k + 1], lowPassB, highPassB, b.whiteNoiseB[k], b.bandNoiseB[k]);
    }
    noise.seed = seeds[steps - 1];
    noise.lowPassA = lowPassA;
    noise.highPassA = highPassA;
    noise.lowPassB = lowPassB;
    noise.highPassB = highPassB;
}
