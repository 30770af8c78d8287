#pragma once

#include <cstdint>

/**
    Adds oscillator 1, oscillator 2, their ring product and noise with four gains that glide to
    their targets within each block. A full gain of 0.5 gives each oscillator about a quarter of
    full scale, the ring product up to half, noise about a quarter.
*/
struct VoiceMixer
{
    enum { osc1 = 0, osc2, noise, ring };

    int32_t current[4] = {};
    int32_t target[4] = {};
    const int16_t* osc1In = nullptr;
    const int16_t* osc2In = nullptr;
    const int16_t* noiseIn = nullptr;
    int16_t* out = nullptr;

    /** Gains as 0..0.5 (osc1 up to 1.0 when doubled for sample modes). */
    static void setTargets (VoiceMixer& mixer, float osc1Gain, float osc2Gain, float noiseGain, float ringGain);
    static void clear (VoiceMixer& mixer);
    static void render (VoiceMixer& mixer);
};
