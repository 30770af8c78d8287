/*
 * Turns lengths in ticks or beats into whole sample counts: the tempo gives samples per beat, the
 * product stays in double, and one shared rounding step makes it an integer or -1.
 */
#include "export/SongRenderTiming.h"

#include <cfenv>
#include <cmath>

namespace
{
    // Both ends of the int64 range as doubles that convert back exactly.
    constexpr double int64Limit = 9.2233720368547748e18;

    juce::int64 nearestEven (double value)
    {
        // Tested before the cast, because converting NaN or an out-of-range double to an integer
        // is undefined behaviour.
        if (! std::isfinite (value) || value >= int64Limit || value <= -int64Limit)
            return -1;
        // nearbyint follows the current rounding mode, which nothing in the program changes from
        // round-to-nearest-even.
        return static_cast<juce::int64> (std::nearbyint (value));
    }
}

// The offset lifts exact halves too: 2.5 gives 3 here but 2 in roundPlain.
juce::int64 SongRenderTiming::roundOffset (double value)   { return nearestEven (value + 1.5e-8); }
juce::int64 SongRenderTiming::roundPlain (double value)    { return nearestEven (value); }

bool SongRenderTiming::isUsableTempo (float beatsPerMinute)
{
    return std::isfinite (beatsPerMinute) && beatsPerMinute > 0.0f;
}

// Tempo is not checked here; 0 yields infinity, which the rounding turns into -1.
double SongRenderTiming::samplesPerBeat (float beatsPerMinute, double rate)
{
    return rate * 60.0 / static_cast<double> (beatsPerMinute);
}

juce::int64 ticksToSamples (double ticks, float beatsPerMinute, double sampleRate)
{
    return SongRenderTiming::roundOffset (SongRenderTiming::samplesPerBeat (beatsPerMinute, sampleRate) * ticks
                                          / SongRenderTiming::ticksPerBeat);
}

juce::int64 beatsToSamples (double beats, float beatsPerMinute, double sampleRate)
{
    return SongRenderTiming::roundOffset (SongRenderTiming::samplesPerBeat (beatsPerMinute, sampleRate) * beats);
}

juce::int64 SongRenderTiming::secondsPerPass (float beatsPerMinute, juce::int64 beats)
{
    if (! isUsableTempo (beatsPerMinute))
        return 0;
    const auto samples = beatsToSamples (double (beats), beatsPerMinute);
    // Halves go to even: 5 beats at 120 are 120000 samples, 2.5 seconds, returned as 2.
    return samples < 0 ? 0 : roundPlain (double (samples) / sampleRate);
}
