#pragma once

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

/** The independent Python implementation of the wire format (tests/comm/peer/velt_protocol.py),
    run with Debian's interpreter on a file of hexadecimal lines. */
namespace peerOracle
{
    using Bytes = std::vector<std::uint8_t>;

    inline juce::String toHex (const Bytes& bytes)
    {
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    inline Bytes fromHex (const juce::String& text)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (text);
        return { static_cast<const std::uint8_t*> (block.getData()), static_cast<const std::uint8_t*> (block.getData()) + block.getSize() };
    }

    /** Runs one command of velt_protocol.py over the lines; returns its output lines (empty on failure,
        with the failure added to the test). */
    inline juce::StringArray run (const juce::StringArray& commandArguments, const juce::StringArray& inputLines)
    {
        test::ScopedTestFolder folder;
        const auto input = folder / "input.txt";
        input.replaceWithText (inputLines.joinIntoString ("\n") + "\n");

        juce::StringArray arguments { juce::String (SOLVANE_TESTS_DIR) + "/comm/peer/velt_protocol.py" };
        arguments.addArray (commandArguments);
        arguments.add (input.getFullPathName());

        const auto result = test::runPython (arguments, 120000);

        if (result.exitCode != 0)
        {
            ADD_FAILURE() << "velt_protocol.py failed: " << result.output;
            return {};
        }

        return juce::StringArray::fromLines (result.output.trimEnd());
    }
}
