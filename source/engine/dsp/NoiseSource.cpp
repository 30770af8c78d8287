#include "engine/dsp/NoiseSource.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineWorkBuffers.h"

void noiseSourceInit (NoiseSource& noise)
{
    noise.seed = 12345;
    noise.lowPassA = noise.lowPassB = noise.highPassA = noise.highPassB = 0;
}

namespace
{
    void step (uint32_t& seed, int32_t& lowPass, int32_t& highPass, int16_t& white, int16_t& band)
    {
        seed = seed * 214913u + 2531011u;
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

    for (int k = 0; k < engine::blockSize; ++k)
    {
        step (noise.seed, noise.lowPassA, noise.highPassA, b.whiteNoiseA[k], b.bandNoiseA[k]);
        step (noise.seed, noise.lowPassB, noise.highPassB, b.whiteNoiseB[k], b.bandNoiseB[k]);
    }
}
