#pragma once

#include <cstdint>

/**
    A synthesised drum: a carrier (sine in drum mode 0, triangle in mode 1) modulated by a second
    phase at the patch's ratio, gliding from a bent start pitch down to its note; a decaying
    amplitude, ensnare (the tone modulated by white noise), grit (band noise that follows the
    amplitude), a snap offset in the first blocks, pitch fuzz and flams. Phases wrap as unsigned;
    a start pitch bent past the 32-bit increment range saturates.
*/
struct KitDrumVoice
{
    int16_t* out = nullptr;              // 32 samples
    const int16_t* noise = nullptr;      // white noise B
    const uint8_t* patch = nullptr;      // the drum's 20 sound bytes
    uint32_t carrierPhase = 0, modulatorPhase = 0;
    int32_t depth = 0, increment = 0, target = 0;
    int16_t ratio = 0;
    int32_t amplitude = 0, flamIncrement = 0;
    int16_t snapLevel = 0, decay = 0, bend = 0, flamAmplitude = 0;
    int8_t snapBlocks = 0;
    uint8_t flamInterval = 1, flamsLeft = 0, flamTimer = 0;

    static void applyPatch (KitDrumVoice& voice, const uint8_t* sound);
    static void start (KitDrumVoice& voice, int velocity, float frequency);
    static void release (KitDrumVoice& voice);
    /** bandNoise: band noise A then B, 64 samples, read at every other sample. */
    static void render (KitDrumVoice& voice, const int16_t* bandNoise);
    /** The start of render: moves the increment on by a block's glide toward the target and
        returns the glide per sample. */
    static int64_t glide (KitDrumVoice& voice);
    /** The end of render, after the block's samples: the snap's count, the amplitude's floor,
        the next flam. */
    static void finishBlock (KitDrumVoice& voice);
    static void reset (KitDrumVoice& voice);

    static bool sounding (const KitDrumVoice& voice)    { return voice.amplitude > 0 || voice.flamsLeft > 0; }
};
