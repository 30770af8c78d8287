/*
 * Tests the in-place conversion of audio to 48 kHz mono. Sines of known rate and pitch go through
 * PoolRate::convert, and the result is compared with the same sine computed directly at 48 kHz.
 * Other tests fix the rounding of lengths, the untouched pass at 48 kHz and the refusal of
 * unusable rates.
 */
#include "samples/PoolRate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** A sine computed in double precision, the oracle on both sides of the conversion. */
    juce::AudioBuffer<float> sine (double rate, double hz, double seconds, int channels = 1)
    {
        // Rounding keeps a product that lands just under a whole number from losing a frame: 44100
        // * 0.1 must give 4410.
        const int frames = (int) std::llround (rate * seconds);
        juce::AudioBuffer<float> b (channels, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
        return b;
    }

    /** What is left of the audio after the ideal 48 kHz sine is taken away, in dB below it,
        away from the ends where the filter starts and stops. */
    double residualDb (const juce::AudioBuffer<float>& audio, double hz)
    {
        double error = 0.0, signal = 0.0;
        // Skips 4800 frames (0.1 s) at each end, so the audio must be longer than 9600 frames or
        // nothing is summed and the ratio is 0 / 0.
        for (int i = 4800; i < audio.getNumSamples() - 4800; ++i)
        {
            // The reference starts at phase zero on frame 0, so a delay or a level change left by
            // the conversion counts as error just as noise does.
            const double x = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
            error += (audio.getSample (0, i) - x) * (audio.getSample (0, i) - x);
            signal += x * x;
        }
        return 10.0 * std::log10 (error / signal);
    }
}

TEST (PoolRate, EveryRateBecomesTheSameToneAt48kWithItsLength)
{
    struct Case { double rate; double hz; };
    // Each tone lies below half of both its own rate and 48 kHz, so it can survive the conversion:
    // 3000 Hz is under 5512.5, and 15000 Hz under 24000.
    const Case cases[] = {
        { 44100.0, 440.0 },
        { 22050.0, 440.0 },
        { 11025.0, 3000.0 },
        { 96000.0, 440.0 },
        { 192000.0, 15000.0 },
        { 32000.0, 12000.0 },
    };

    for (const auto& c : cases)
    {
        auto audio = sine (c.rate, c.hz, 2.0, 2);
        ASSERT_TRUE (PoolRate::convert (audio, c.rate).wasOk()) << c.rate;
        EXPECT_EQ (audio.getNumChannels(), 1) << c.rate;
        EXPECT_EQ (audio.getNumSamples(), 96000) << c.rate << ": 2 s at 48 kHz";
        // Well below the 16-bit pool's own noise (about -98 dB for this tone).
        EXPECT_LT (residualDb (audio, c.hz), -110.0) << c.rate << " Hz, " << c.hz << " Hz tone";
    }
}

TEST (PoolRate, LengthsRoundToTheNearestFrame)
{
    struct Case { double rate; int frames; int expected; };
    const Case cases[] = {
        { 44100.0, 44101, 48001 },    // 48001.09
        { 44100.0, 1, 1 },            // 1.09
        { 96000.0, 3, 2 },            // 1.5 rounds up
        { 48000.0, 777, 777 },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (1, c.frames);
        audio.clear();
        ASSERT_TRUE (PoolRate::convert (audio, c.rate).wasOk());
        EXPECT_EQ (audio.getNumSamples(), c.expected) << c.rate << " " << c.frames;
    }
}

TEST (PoolRate, At48kNothingChanges)
{
    auto audio = sine (48000.0, 440.0, 0.5);
    // A copy of the samples, needed because convert works on the buffer it is given.
    const auto before = audio;
    ASSERT_TRUE (PoolRate::convert (audio, 48000.0).wasOk());
    ASSERT_EQ (audio.getNumSamples(), before.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), before.getSample (0, i)) << i;
}

TEST (PoolRate, ARateThatIsNoRateFailsAndLeavesTheAudio)
{
    // Zero, negative, not a number and infinity: each must be refused with the buffer's length
    // still 4410.
    for (const double rate : { 0.0, -44100.0, std::nan (""), HUGE_VAL })
    {
        auto audio = sine (44100.0, 440.0, 0.1);
        const auto result = PoolRate::convert (audio, rate);
        EXPECT_TRUE (result.failed()) << rate;
        EXPECT_TRUE (result.getErrorMessage().contains ("cannot be converted")) << result.getErrorMessage();
        EXPECT_EQ (audio.getNumSamples(), 4410) << rate;
    }
}
