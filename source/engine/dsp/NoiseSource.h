#pragma once

#include <cstdint>

struct EngineWorkBuffers;

/**
    Two chains of white and band-limited noise sharing one linear congruential generator. The kit
    reads all four buffers; voices take white noise A as their noise input and their random detune.
*/
struct NoiseSource
{
    uint32_t seed = 12345;           // wraps by design
    int32_t lowPassA = 0, lowPassB = 0, highPassA = 0, highPassB = 0;
    EngineWorkBuffers* buffers = nullptr;
};

void noiseSourceInit (NoiseSource& noise);

/** Fills the four 32-sample noise buffers of the work memory. */
void noiseSourceRender (NoiseSource& noise);
