// The engine against plain Python models of its behaviour (tests/engine/*_model.py): the echo
// send block by block, and the melodic parts' note bookkeeping under long random event streams.
#include "support/TestHelpers.h"

#include "engine/DelayEffect.h"
#include "engine/EffectsMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    const juce::File testsDir (SOLVANE_TESTS_DIR);

    bool writeSamples (const juce::File& file, const std::vector<int16_t>& samples)
    {
        std::vector<uint8_t> bytes;
        for (auto s : samples)
            bytes.insert (bytes.end(), { uint8_t (uint16_t (s) & 0xFF), uint8_t (uint16_t (s) >> 8) });
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    std::vector<int16_t> readSamples (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::vector<int16_t> samples (bytes.getSize() / 2);
        const auto* b = static_cast<const uint8_t*> (bytes.getData());
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t> (uint16_t (b[2 * i] | (b[2 * i + 1] << 8)));
        return samples;
    }

    /** Bursts of full-scale noise (the feedback saturates), long silences (the feedback fades
        toward its floor once the echo has died), signals too small to count as loud, and a tone,
        over enough blocks to wrap the line several times. */
    std::vector<int16_t> delayInput (int blocks)
    {
        std::vector<int16_t> x (size_t (blocks) * 16);
        uint32_t seed = 99;
        auto noise = [&seed] { seed = seed * 1664525u + 1013904223u; return int32_t (seed >> 16) - 32768; };

        for (size_t i = 0; i < x.size(); ++i)
        {
            const int block = int (i / 16);
            int32_t v = 0;
            if (block < 60 || (block >= 2600 && block < 2610))
                v = noise();
            else if (block >= 1800 && block < 1900)
                v = noise() / 2048;                                  // at most 16: never loud
            else if (block >= 1900 && block < 2000)
                v = int32_t (12000.0 * std::sin (double (i) * 0.05));
            x[i] = static_cast<int16_t> (v);
        }
        return x;
    }

    TEST (EngineModels, DelayMatchesItsModelBlockForBlock)
    {
        // Mix bytes 28..32 (time, low cut, low pass, feedback, tempo sync), the starting tempo, and
        // a tempo change part-way (block, tempo; block -1 for none).
        const struct { const char* name; uint8_t bytes[5]; float tempo; int changeBlock; float changeTempo; } cases[] = {
            { "default mix", { 72, 30, 255, 100, 0 }, 120.0f, -1, 0.0f },
            { "shortest, full feedback, filters closed", { 0, 0, 0, 255, 0 }, 120.0f, -1, 0.0f },
            { "longest, full feedback, strong low cut", { 127, 200, 128, 255, 0 }, 120.0f, -1, 0.0f },
            { "sync 3, tempo change mid-way", { 72, 30, 200, 200, 3 }, 120.0f, 1500, 61.5f },
            { "sync 9 at a slow tempo", { 0, 90, 255, 255, 9 }, 97.25f, 2200, 250.0f },
            { "no feedback", { 40, 10, 255, 0, 0 }, 120.0f, -1, 0.0f },
        };

        const int blocks = 4000;
        const auto input = delayInput (blocks);
        test::ScopedTestFolder folder;
        const auto in = folder / "in.raw";
        ASSERT_TRUE (writeSamples (in, input));

        for (const auto& c : cases)
        {
            auto memory = std::make_unique<EffectsMemory>();
            DelayEffect delay;
            delayEffectAttach (delay, *memory);
            delay.patch = c.bytes;
            delayEffectSetTempo (delay, c.tempo);
            delayEffectUpdateReadOffset (delay);

            std::vector<int16_t> out (input.size());
            for (int b = 0; b < blocks; ++b)
            {
                if (b == c.changeBlock)
                    delayEffectSetTempo (delay, c.changeTempo);
                delayEffectProcess (delay, input.data() + 16 * b, out.data() + 16 * b);
            }

            const auto expectedFile = folder / "expected.raw";
            const auto r = test::runPython ({ testsDir.getChildFile ("engine/delay_model.py").getFullPathName(),
                                              juce::String (c.bytes[0]), juce::String (c.bytes[1]), juce::String (c.bytes[2]),
                                              juce::String (c.bytes[3]), juce::String (c.bytes[4]), juce::String (c.tempo),
                                              juce::String (c.changeBlock), juce::String (c.changeTempo),
                                              in.getFullPathName(), expectedFile.getFullPathName() });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto expected = readSamples (expectedFile);
            ASSERT_EQ (expected.size(), out.size()) << c.name;

            size_t firstDifference = 0;
            while (firstDifference < out.size() && out[firstDifference] == expected[firstDifference])
                ++firstDifference;
            EXPECT_EQ (firstDifference, out.size()) << c.name << ": block " << firstDifference / 16 << " sample " << firstDifference % 16;

            // The echo is really there (the comparison is not one of two silences).
            int64_t energy = 0;
            for (auto s : out)
                energy += std::abs (s);
            EXPECT_GT (energy, 0) << c.name;
        }
    }
}
