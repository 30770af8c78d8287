// The sample analysis kernels, the sound-region search, the pitch detector, the half-band filter
// and the loudness meter; figures checked against numpy/scipy where an independent one exists.
#include "../support/TestHelpers.h"

#include "engine/HalfBandFilter.h"
#include "engine/LoudnessMeter.h"
#include "engine/PitchDetector.h"
#include "engine/SampleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    const juce::File tests (SOLVANE_TESTS_DIR);

    // Runs the Python script with the given arguments and splits its output at blanks. A failed
    // run is recorded but does not stop the test, so callers assert the number of figures before
    // they index them.
    juce::StringArray oracle (const juce::StringArray& args)
    {
        juce::StringArray full (tests.getChildFile ("engine/sample_analysis.py").getFullPathName());
        full.addArray (args);
        const auto r = test::runPython (full);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return juce::StringArray::fromTokens (r.output.trim(), " ", "");
    }

    // The phase is worked out in double from the frame number instead of being summed step by
    // step, so rounding errors do not build up over long signals.
    std::vector<float> sine (float hz, float rate, int n, float level = 1.0f)
    {
        std::vector<float> x (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            x[size_t (i)] = level * float (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return x;
    }

    TEST (SampleAnalysis, KernelFigures)
    {
        // Frames 1 and 2 have the same magnitude, and the first of them must win. An empty input
        // gives peak 0 and index -1, replacing the index of the call before.
        const float x[] = { 0.1f, -0.5f, 0.5f };
        int index = 7;
        EXPECT_FLOAT_EQ (peakAbsolute (x, 3, index), 0.5f);
        EXPECT_EQ (index, 1);
        EXPECT_FLOAT_EQ (peakAbsolute (x, 0, index), 0.0f);
        EXPECT_EQ (index, -1);

        // For small first arguments the coefficient grows almost in proportion: 0.000933 * 10 / 8
        // = 0.001166. At 24000 proportion would give about 2.8, but the curve has flattened to
        // 0.973.
        EXPECT_NEAR (decayCoefficient (8, 48000), 0.000933f, 0.000001f);
        EXPECT_NEAR (decayCoefficient (10, 48000), 0.0011662f, 0.0000002f);
        EXPECT_NEAR (decayCoefficient (24000, 48000), 0.973f, 0.001f);
    }

    TEST (SampleAnalysis, HalfBandWritesHalfTheFramesAndKeepsConstants)
    {
        HalfBandFilter filter;
        HalfBandFilter::init (filter);
        float sum = 0;
        for (float t : filter.taps)
            sum += t;
        // Taps that add up to 1 pass a constant signal unchanged, which the loop below then checks
        // on real output.
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
        EXPECT_EQ (filter.taps[31], 0.0f);

        struct Case { int count, written; };
        // The counts fit output in whole blocks of 32 input frames: 31 frames write nothing, not
        // 15, and the 65th frame adds nothing.
        for (const Case c : { Case { 31, 0 }, Case { 32, 16 }, Case { 64, 32 }, Case { 65, 32 } })
        {
            // The output is longer than the largest count written, and -9 cannot come from a
            // constant 0.25, so a write past the end shows.
            std::vector<float> in (size_t (c.count), 0.25f), out (40, -9.0f);
            halfBandDecimate (filter.taps, in.data(), c.count, out.data());
            for (int k = 0; k < 40; ++k)
            {
                if (k >= c.written)
                {
                    EXPECT_EQ (out[size_t (k)], -9.0f) << c.count << " frame " << k;
                }
                else if (k >= 8 && k < c.written - 8)
                {
                    // Frames within 8 of either end are not held to the constant. With 16 frames
                    // written none remain to check; with 32, frames 8 to 23 do.
                    EXPECT_NEAR (out[size_t (k)], 0.25f, 1.0e-5f) << c.count << " frame " << k;
                }
            }
        }
    }

    TEST (SampleAnalysis, HalfBandResponseMatchesNumpy)
    {
        HalfBandFilter filter;
        HalfBandFilter::init (filter);
        juce::StringArray taps;
        // The taps travel to the script as text; nine decimal places keep their rounding far below
        // the tolerances used here.
        for (float t : filter.taps)
            taps.add (juce::String (t, 9));
        const auto r = oracle ({ "halfband", taps.joinIntoString (",") });
        ASSERT_EQ (r.size(), 3);
        EXPECT_NEAR (r[0].getDoubleValue(), 1.000, 0.0005);
        EXPECT_NEAR (r[1].getDoubleValue(), 0.510, 0.0005);
        EXPECT_LE (r[2].getDoubleValue(), -25.0);
    }

    TEST (SampleAnalysis, SoundRegionRejectsSilenceAndNonFinite)
    {
        std::vector<float> silence (48000, 0.0f);
        int start = -5, end = -5;
        EXPECT_EQ (findSoundRegion (silence.data(), 48000, 48000, start, end, 0.04f, 0.02f), -1);
        EXPECT_EQ (findSoundRegion (silence.data(), 0, 48000, start, end, 0.04f, 0.02f), -1);

        auto hit = sine (440, 48000, 48000);
        // A single bad sample among 48000 is enough to have the whole input refused.
        hit[100] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (findSoundRegion (hit.data(), 48000, 48000, start, end, 0.04f, 0.02f), -1);
        hit[100] = std::numeric_limits<float>::infinity();
        EXPECT_EQ (findSoundRegion (hit.data(), 48000, 48000, start, end, 0.04f, 0.02f), -1);
        // A refused input leaves the caller's start as it was.
        EXPECT_EQ (start, -5);
    }

    TEST (SampleAnalysis, SingleHitIsFoundFromOnsetToTail)
    {
        // 0.5 s silence, a decaying 440 Hz hit of 0.5 s, 1 s silence.
        std::vector<float> x (96000, 0.0f);
        const int onset = 24000;
        for (int i = 0; i < 24000; ++i)
            x[size_t (onset + i)] = float (std::exp (-i / 4000.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 440 * i / 48000));
        int start = 0, end = 0;
        ASSERT_EQ (findSoundRegion (x.data(), 96000, 48000, start, end, 0.04f, 0.02f), 0);
        // The hit begins with sin 0 = 0, which cannot be told from the silence before it, so the
        // onset is given a window instead of one exact frame.
        EXPECT_GE (start, onset - 100);
        EXPECT_LE (start, onset + 10);
        // The tail falls below 2 % of the peak after about 4000 x ln 50 frames.
        EXPECT_GT (end, onset + 12000);
        // At its last frame the hit has decayed to about exp (-6), or 0.25 % of its initial level,
        // and only zeros follow.
        EXPECT_LE (end, onset + 24000 + 100);
    }

    TEST (SampleAnalysis, PitchOfSineAndShortInput)
    {
        // One detector serves every call below, so a result must not depend on the signal measured
        // before.
        PitchDetector detector;
        struct Case { float hz; };
        for (const Case c : { Case { 440.0f }, Case { 110.0f }, Case { 1975.5f } })
        {
            const auto x = sine (c.hz, 48000, 48000, 0.8f);
            // 0.3 % is 1.32 Hz at 440 Hz, about a twentieth of a semitone.
            EXPECT_NEAR (detector.detect (x.data(), 48000, 48000), c.hz, c.hz * 0.003f) << c.hz;
        }
        // One frame short of 16384 is too little to measure; -1 means no pitch, as it does for
        // silence.
        const auto x = sine (440, 48000, 16383);
        EXPECT_EQ (detector.detect (x.data(), 16383, 48000), -1.0f);
        std::vector<float> silence (32768, 0.0f);
        EXPECT_EQ (detector.detect (silence.data(), 32768, 48000), -1.0f);

        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> white (65536);
        for (auto& w : white)
            w = noise (random);
        const float f = detector.detect (white.data(), 65536, 48000);
        // Noise has no right answer, so either no pitch or a figure between 0 and half the sample
        // rate will do. NaN fails both comparisons.
        EXPECT_TRUE (f == -1.0f || (f > 0 && f < 24000)) << f;
    }

    TEST (SampleAnalysis, FullScaleSineReadsMinusThreeLufs)
    {
        const auto x = sine (1000, 48000, 48000 * 5);
        LoudnessMeter meter;
        // process is given no length and takes 32 frames a call; the condition keeps the last call
        // inside the signal.
        for (size_t i = 0; i + 32 <= x.size(); i += 32)
            meter.process (x.data() + i);
        meter.finish();
        // A full-scale sine has a mean square of 0.5, which is -3.01 dB.
        EXPECT_NEAR (meter.getLoudness(), -3.0f, 0.1f);
        // The signal is steady, so its loudest stretch reads the same as the whole.
        EXPECT_NEAR (LoudnessMeter::powerToLoudness (meter.largestPower), -3.0f, 0.1f);

        // The same signal measured by scipy from the filter's analogue design.
        test::ScopedTestFolder folder;
        const auto file = folder / "sine.wav";
        const auto r = test::runProcess ({ "sox", "-n", "-r", "48000", "-b", "16", "-c", "1", file.getFullPathName(), "synth", "5", "sine", "1000", "vol", "0.999" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto lufs = oracle ({ "loudness", file.getFullPathName() });
        ASSERT_EQ (lufs.size(), 1);
        // The file's level of 0.999 is less than 0.01 dB under the meter's signal, well within the
        // tolerance.
        EXPECT_NEAR (meter.getLoudness(), lufs[0].getFloatValue(), 0.05f);

        meter.reset();
        const auto quiet = sine (1000, 48000, 48000 * 2, 1.0e-5f);
        for (size_t i = 0; i + 32 <= quiet.size(); i += 32)
            meter.process (quiet.data() + i);
        // An amplitude of 1.0e-5 is -100 dB. The count of 0 also shows that reset cleared what the
        // loud signal had left.
        EXPECT_EQ (meter.gatedCount, 0);    // below the absolute gate
    }
}
