#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The 31-tap half-band low-pass that halves a signal's rate: taps symmetric around tap 15 (1 at
    the centre, (-1)^j x 2 / ((2j + 1) pi) at the odd offsets 2j + 1, 0 at the even ones), all
    scaled so that they sum to 1. Tap 31 is 0.
*/
struct HalfBandFilter
{
    static constexpr int numTaps = 32;
    float taps[numTaps] = {};

    static void init (HalfBandFilter& filter);
};

/** output[k] = sum over t of taps[t] x input[2k - 15 + t] (0 outside the input), for k below
    count / 2. Nothing is written when count is below 32. */
void halfBandDecimate (const float* taps, const float* input, int count, float* output);

/** The first frames of channel 0 halved in rate into a new one-channel buffer of frames / 2
    frames; silent when frames is below 32 (callers make no copy of so short a sound). */
juce::AudioBuffer<float> halveRate (const juce::AudioBuffer<float>& audio, int frames);
