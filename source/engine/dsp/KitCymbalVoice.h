#pragma once

#include <cstdint>

/**
    A cymbal: the metallic noise table read at the patch's rate from the colour's start position,
    jittered back near it every 7 to 13 blocks, through a low-pass whose cutoff falls ever more
    slowly (it stops at 56), then two first-order high-passes and the decaying amplitude. Reads
    wrap inside the table: colour 0 with jitter starts before it and high colours at high pitch
    run past its end. The high-pass states come close to the 32-bit range and saturate.
*/
struct KitCymbalVoice
{
    int16_t* out = nullptr;
    const int16_t* noise = nullptr;      // white noise A
    const uint8_t* patch = nullptr;      // the cymbal's 16 sound bytes
    int32_t position = 0, rate = 0;      // table samples x 2^16
    int32_t amplitude = 0, cutoff = 0, cutoffStep = 40960, lowpass = 0, highA = 0, highB = 0, startPosition = 0;
    int16_t decay = 0, flamAmplitude = 0;
    uint8_t flamInterval = 1, flamsLeft = 0, flamTimer = 0, restartTimer = 1;

    static void applyPatch (KitCymbalVoice& voice, const uint8_t* sound);
    static void start (KitCymbalVoice& voice, int velocity);
    static void release (KitCymbalVoice& voice);
    static void render (KitCymbalVoice& voice);
    /** The end of render, after the block's samples: the cutoff (where the block left it) held
        at its floor, the jitter back near the start, the next flam. */
    static void finishBlock (KitCymbalVoice& voice, int64_t cutoff);

    /** Renders one to three cymbals at once, each into its own 32 samples (outs[i]), as render
        does one by one, their chains interleaved; other counts render nothing. */
    static void renderGroup (KitCymbalVoice* const voices[], int16_t* const outs[], int count);
    static void reset (KitCymbalVoice& voice);

    static bool sounding (const KitCymbalVoice& voice)  { return voice.amplitude > 0 || voice.flamsLeft > 0; }
};
