#pragma once

#include <cstdint>

struct EffectsMemory;

/**
    The reverb send: a 4,096-sample ring at 24 kHz read by three randomly wandering taps that
    crossfade to new positions, a damped feedback into the ring, and a left and a right chain of
    two allpasses each for a stereo return. After every reset it spends one pass of the ring
    (256 blocks) filling it, silent.
*/
struct ReverbEffect
{
    struct Tap
    {
        uint16_t position = 640;
        uint16_t previousPosition = 512;
        uint16_t fade = 0;
        uint8_t rate = 32;
        uint8_t wait = 0;
    };

    struct AllpassChain
    {
        int16_t index[2] = {};
        int16_t* lines[2] = {};
        int16_t lengths[2] = {};
    };

    Tap taps[3];
    AllpassChain left, right;
    int16_t* ring = nullptr;
    int32_t* tapOutputs = nullptr;       // tap 0, 1, 2: 16 words each
    int32_t feedbackState = 0;
    uint16_t writeIndex = 0;
    uint16_t damping = 3800;
    int16_t feedbackGain = 500;
    uint8_t warmingUp = 1;
};

void reverbEffectAttach (ReverbEffect& reverb, EffectsMemory& memory);

/** Taps to their start, feedback and indices 0, allpass lines cleared, warm-up set. */
void reverbEffectReset (ReverbEffect& reverb);

/** From the mix patch's time and damping bytes. */
void reverbEffectSetParameters (ReverbEffect& reverb, int time, int damping);

/** 16 inputs at 24 kHz; 16 left and 16 right outputs (left may be the input buffer). */
void reverbEffectProcess (ReverbEffect& reverb, const int16_t* input, uint32_t randomWord, int16_t* leftOut, int16_t* rightOut);
