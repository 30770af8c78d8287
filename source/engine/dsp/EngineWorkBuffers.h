#pragma once

#include <cstddef>
#include <cstdint>

/**
    The engine's work memory, one block provided by its owner and carved in this order. The noise
    buffers are written at the start of every render; the voice scratch is shared by every voice
    while it renders (and after mixing carries the delay's input then output); the part buffer
    carries each part's block (and after mixing the reverb's input, then its left and right output).
    The drum kit writes its sends 64 words past the main bus, so the two buses stay adjacent.
    The fields add up to 14,656 bytes; the block is 14,720 so that its size matches the owner's.
*/
struct EngineWorkBuffers
{
    int16_t whiteNoiseA[32];
    int16_t whiteNoiseB[32];
    int16_t bandNoiseA[32];
    int16_t bandNoiseB[32];
    int16_t voiceScratch[128];
    int16_t partBuffer[64];
    int32_t mainBus[64];                 // 32 stereo frames, left then right
    int32_t sendBus[64];                 // left word: reverb send, right word: delay send
    int16_t declickStores[3][32];        // parts 0, 1 and 2
    int16_t voiceMemories[13][512];      // six for part 0, six for part 1, one for part 2
    uint8_t unused[64];
};

static_assert (offsetof (EngineWorkBuffers, whiteNoiseA) == 0);
static_assert (offsetof (EngineWorkBuffers, voiceScratch) == 256);
static_assert (offsetof (EngineWorkBuffers, partBuffer) == 512);
static_assert (offsetof (EngineWorkBuffers, mainBus) == 640);
static_assert (offsetof (EngineWorkBuffers, sendBus) == 896);
static_assert (offsetof (EngineWorkBuffers, declickStores) == 1152);
static_assert (offsetof (EngineWorkBuffers, voiceMemories) == 1344);
static_assert (offsetof (EngineWorkBuffers, unused) == 14656);
static_assert (sizeof (EngineWorkBuffers) == 14720);
