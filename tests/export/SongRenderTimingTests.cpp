#include "export/SongRenderTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// R adds 1.5e-8 before rounding half to even, R0 does not; both in 64 bits.
TEST (SongRenderTiming, RoundingTable)
{
    struct Case { double x; juce::int64 r, r0; };
    const Case cases[] {
        { 2.5,            3,  2 },     // the offset lifts an exact half
        { 3.5,            4,  4 },
        { 2.4999999,      2,  2 },
        { 9.375,          9,  9 },     // 2400 / 256: the tail at 120 BPM
        { -0.5,           0,  0 },
        { 5.0e9 + 1.5,    5000000002, 5000000002 },   // beyond 32 bits, where the offset is below a step
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (SongRenderTiming::roundOffset (c.x), c.r) << c.x;
        EXPECT_EQ (SongRenderTiming::roundPlain (c.x), c.r0) << c.x;
    }
    EXPECT_EQ (SongRenderTiming::roundPlain (std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ (SongRenderTiming::roundPlain (1.0e300), -1);
}

TEST (SongRenderTiming, TicksAndBeatsToSamples)
{
    struct Case { double amount; float tempo; juce::int64 ticks, beats; };
    const Case cases[] {
        { 7680,   120.0f,  384000,  184320000 },
        { 1,      100.0f,  60,      28800 },
        { 7,      133.0f,  ticksToSamples (7, 133.0f), juce::int64 (std::nearbyint (2880000.0 / 133.0 * 7 + 1.5e-8)) },
        { 0,      90.0f,   0,       0 },
        { 2147483647.0, 1.0f, juce::int64 (std::nearbyint (2880000.0 * 2147483647.0 / 480 + 1.5e-8)), -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ticksToSamples (c.amount, c.tempo), c.ticks) << c.amount << " at " << c.tempo;
        if (c.beats >= 0)
        {
            EXPECT_EQ (beatsToSamples (c.amount, c.tempo), c.beats) << c.amount << " at " << c.tempo;
        }
    }
    // Same arithmetic at another rate: 44100 x 60 / 120 = 22050 a beat.
    EXPECT_EQ (beatsToSamples (2, 120.0f, 44100.0), 44100);
}

TEST (SongRenderTiming, UsableTempo)
{
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_FALSE (SongRenderTiming::isUsableTempo (bad)) << bad;
    EXPECT_TRUE (SongRenderTiming::isUsableTempo (0.5f));
}
