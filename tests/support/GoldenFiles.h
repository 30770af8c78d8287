#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace test
{
    /**
        Goldens: reviewed outputs under tests/golden/, compared byte for byte (pictures have a
        tolerant compare of their own, GoldenImages.h). SOLVANE_UPDATE_GOLDENS=1 rewrites a golden
        instead of comparing it, making its folder; a rewritten golden counts as matched, and is
        reviewed like code.

        Each compare is a failure where the output and the golden differ or the golden is missing,
        naming the golden (and the produced file a person may look at, where there is one):
            EXPECT_TRUE (test::textMatchesGolden ("device/fresh_device_tree.xml", text));
    */

    /** tests/golden/<path>. */
    juce::File goldenFile (const juce::String& path);

    /** Whether SOLVANE_UPDATE_GOLDENS=1 is set. */
    bool updatingGoldens();

    testing::AssertionResult bytesMatchGolden (const juce::String& path, const juce::MemoryBlock& bytes,
                                               const juce::File& produced = {});

    /** A text, byte for byte; a failure shows the first line that differs. */
    testing::AssertionResult textMatchesGolden (const juce::String& path, const juce::String& text);

    /** The bytes of a file the test produced; a failure names it. */
    testing::AssertionResult fileMatchesGolden (const juce::String& path, const juce::File& produced);
}
