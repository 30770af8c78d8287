/*
 * Compares what a test produced with a stored file, byte for byte, or overwrites the stored file
 * when the environment asks for it. The text and file compares both turn their input into a memory
 * block and hand it to bytesMatchGolden, which alone chooses between rewriting and comparing.
 * Outcomes are returned as gtest assertion results, so the caller's EXPECT or ASSERT does the
 * reporting.
 */
#include "support/GoldenFiles.h"

namespace test
{
    namespace
    {
        testing::AssertionResult rewrite (const juce::File& golden, const juce::MemoryBlock& bytes)
        {
            // Making a folder that already exists succeeds, so this only matters for the first
            // golden of a new subfolder.
            if (const auto made = golden.getParentDirectory().createDirectory(); made.failed())
                return testing::AssertionFailure() << "could not make the folder of " << golden.getFullPathName()
                                                   << ": " << made.getErrorMessage();

            if (! golden.replaceWithData (bytes.getData(), bytes.getSize()))
                return testing::AssertionFailure() << "could not rewrite the golden " << golden.getFullPathName();

            return testing::AssertionSuccess();
        }

        testing::AssertionResult missing (const juce::File& golden)
        {
            return testing::AssertionFailure() << "no golden " << golden.getFullPathName() << ": run with SOLVANE_UPDATE_GOLDENS=1";
        }
    }

    juce::File goldenFile (const juce::String& path)
    {
        return juce::File (SOLVANE_TESTS_DIR).getChildFile ("golden").getChildFile (path);
    }

    bool updatingGoldens()
    {
        return juce::SystemStats::getEnvironmentVariable ("SOLVANE_UPDATE_GOLDENS", {}) == "1";
    }

    testing::AssertionResult bytesMatchGolden (const juce::String& path, const juce::MemoryBlock& bytes, const juce::File& produced)
    {
        const auto golden = goldenFile (path);

        if (updatingGoldens())
            return rewrite (golden, bytes);

        juce::MemoryBlock expected;

        // A golden that exists but cannot be read gives the same message as an absent one.
        if (! golden.existsAsFile() || ! golden.loadFileAsData (expected))
            return missing (golden);

        if (bytes == expected)
            return testing::AssertionSuccess();

        auto failure = testing::AssertionFailure() << path << " differs from its golden " << golden.getFullPathName();

        if (produced != juce::File())
            failure << "; see " << produced.getFullPathName();

        return failure;
    }

    testing::AssertionResult textMatchesGolden (const juce::String& path, const juce::String& text)
    {
        // The byte count leaves out the terminating null, so the golden holds the text alone.
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        auto result = bytesMatchGolden (path, bytes);

        // A rewritten golden returns here as a success; a missing one has no lines to search.
        if (result || ! goldenFile (path).existsAsFile())
            return result;

        const auto actualLines = juce::StringArray::fromLines (text);
        const auto goldenLines = juce::StringArray::fromLines (goldenFile (path).loadFileAsString());
        int line = 0;

        while (line < actualLines.size() && line < goldenLines.size() && actualLines[line] == goldenLines[line])
            ++line;

        return result << ", first at line " << line + 1 << ":\n  golden: " << goldenLines[line] << "\n  actual: " << actualLines[line];
    }

    testing::AssertionResult fileMatchesGolden (const juce::String& path, const juce::File& produced)
    {
        juce::MemoryBlock bytes;

        // Read before the update mode is looked at, so an unreadable output fails without touching
        // the golden.
        if (! produced.loadFileAsData (bytes))
            return testing::AssertionFailure() << "could not read " << produced.getFullPathName() << " to compare with its golden";

        return bytesMatchGolden (path, bytes, produced);
    }
}
