/*
 * Converts the first channel of a float buffer to 16-bit samples on construction, and back to a
 * mono float buffer on request.
 */
#include "engine/RefCountedBuffer16.h"

#include <cmath>

RefCountedBuffer16::RefCountedBuffer16 (const juce::AudioBuffer<float>& audio)
{
    const int frames = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    count = (uint32_t) frames;
    // At least one element is allocated, while count stays 0 for an empty buffer, so readers must
    // go by the count and not by the pointer.
    data = std::make_unique<int16_t[]> ((size_t) juce::jmax (1, frames));
    if (frames == 0)
        return;
    const float* in = audio.getReadPointer (0);
    for (int i = 0; i < frames; ++i)
        data[(size_t) i] = toSample16 (in[i]);
}

int16_t RefCountedBuffer16::toSample16 (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    // Clip before scaling: an int conversion of a huge float is undefined.
    const float v = juce::jlimit (-2.0f, 2.0f, x) * 32768.0f + 0.5f;
    // An input of 1.0 gives 32768.5, truncated to 32768, which only this second limit brings down
    // to 32767.
    return (int16_t) juce::jlimit (-32768, 32767, (int) v);
}

juce::AudioBuffer<float> RefCountedBuffer16::toFloatBuffer() const
{
    juce::AudioBuffer<float> out (1, (int) count);
    float* o = out.getWritePointer (0);
    for (uint32_t i = 0; i < count; ++i)
        o[i] = (float) data[i] / 32768.0f;
    return out;
}
