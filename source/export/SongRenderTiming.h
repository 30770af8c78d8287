#pragma once

#include <juce_core/juce_core.h>

/**
    The sample arithmetic shared by the offline render and the share dialog's length display, in
    doubles with 64-bit results so that long songs neither wrap nor lose samples.

    R(x) adds 1.5e-8 and rounds to the nearest integer, halves to even; R0(x) rounds the same
    without the offset. A value outside the 64-bit range (or not finite) gives -1, which every
    caller takes as "too long".
*/
namespace SongRenderTiming
{
    constexpr double sampleRate = 48000.0;
    constexpr int ticksPerBeat = 480;

    /** The longest audio an export holds in memory: four hours at 48 kHz. */
    constexpr juce::int64 maxRenderSamples = juce::int64 (4) * 3600 * 48000;

    /** The largest tick JUCE's MIDI writer stores (it keeps ticks as int). */
    constexpr juce::int64 maxMidiTick = 0x7fffffff;

    juce::int64 roundOffset (double value);     // R
    juce::int64 roundPlain (double value);      // R0

    /** True for a tempo the render can use: finite and above 0. */
    bool isUsableTempo (float beatsPerMinute);

    /** Samples per beat at the tempo: sampleRate x 60 / tempo. */
    double samplesPerBeat (float beatsPerMinute, double rate = sampleRate);
}

/** R(sampleRate x 60 / tempo x ticks / 480). */
juce::int64 ticksToSamples (double ticks, float beatsPerMinute, double sampleRate = SongRenderTiming::sampleRate);

/** R(sampleRate x 60 / tempo x beats). */
juce::int64 beatsToSamples (double beats, float beatsPerMinute, double sampleRate = SongRenderTiming::sampleRate);

namespace SongRenderTiming
{
    /** The whole seconds one pass of a song of that many beats lasts, as the share dialog shows
        it: R0 (R (2,880,000 / tempo x beats) / 48000); 0 for a tempo the render cannot use or a
        song too long. */
    juce::int64 secondsPerPass (float beatsPerMinute, juce::int64 beats);
}
