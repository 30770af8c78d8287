#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The sample pool's rate. Its files say 48 kHz and the engine and the device play every sample
    at 48 kHz, so a recording or a file at another rate is converted before it becomes an
    instrument: stored as read, a 44.1 kHz sound would play 8.8 % fast.

    The conversion is libsoxr's high-quality linear-phase resampler (20-bit precision, a flat pass
    band up to 91 % of the lower rate's Nyquist frequency), on the calling thread and in one
    thread of its own. The sound keeps its length in time and its pitch; frames become
    round (frames x 48000 / rate).
*/
namespace PoolRate
{
    constexpr double rate = 48000.0;

    /** Converts the buffer's first channel from fromRate to the pool's rate in place; the buffer
        keeps that one channel. At 48 kHz already the samples stay as they are. A rate that is
        not positive and finite, or a failure of the resampler, fails with its reason and leaves
        the buffer as it was. */
    juce::Result convert (juce::AudioBuffer<float>& audio, double fromRate);
}
