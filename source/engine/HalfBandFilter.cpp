/*
 * init builds the taps, halfBandDecimate centres them on every second input sample, and halveRate
 * runs the two over channel 0.
 */
#include "engine/HalfBandFilter.h"

#include <cmath>

void HalfBandFilter::init (HalfBandFilter& filter)
{
    for (auto& t : filter.taps)
        t = 0;
    filter.taps[15] = 1.0f;
    for (int j = 0; j < 8; ++j)
    {
        const int offset = 2 * j + 1;
        const float c = ((j & 1) ? -2.0f : 2.0f) / ((float) offset * 3.14159265358979f);
        filter.taps[15 + offset] = c;
        filter.taps[15 - offset] = c;
    }
    // The taps sum to about 1.9604 before this, and 0.5101094 is its reciprocal, so a constant
    // input keeps its level away from the ends.
    for (auto& t : filter.taps)
        t *= 0.5101094f;
}

void halfBandDecimate (const float* taps, const float* input, int count, float* output)
{
    if (count < 32)
        return;
    for (int k = 0; k < count / 2; ++k)
    {
        float sum = 0;
        // For k = 0 this is -15, so taps 0 to 14 fall before the input and add nothing.
        const int first = 2 * k - 15;
        for (int t = 0; t < HalfBandFilter::numTaps; ++t)
        {
            const int i = first + t;
            if (i >= 0 && i < count)
                sum += taps[t] * input[i];
        }
        output[k] = sum;
    }
}

juce::AudioBuffer<float> halveRate (const juce::AudioBuffer<float>& audio, int frames)
{
    juce::AudioBuffer<float> out (1, frames / 2);
    out.clear();
    if (frames < 32)
        return out;
    HalfBandFilter filter;
    HalfBandFilter::init (filter);
    halfBandDecimate (filter.taps, audio.getReadPointer (0), frames, out.getWritePointer (0));
    return out;
}
