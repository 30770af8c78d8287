#pragma once

#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace test
{
    /** Runs the independent Python reader of content blocks (oracle/records.py) and returns its
        JSON answer; fails the test when the script does not run or answer. */
    inline juce::var runRecordOracle (const juce::String& command, const juce::StringArray& texts)
    {
        juce::StringArray arguments { juce::String (SOLVANE_TESTS_DIR) + "/content/oracle/records.py", command };
        arguments.addArray (texts);

        const auto result = runPython (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;

        auto answer = juce::JSON::parse (result.output);
        EXPECT_FALSE (answer.isVoid()) << result.output;
        return answer;
    }

    inline std::vector<int> intsOf (const juce::var& list)
    {
        std::vector<int> values;

        if (auto* array = list.getArray())
            for (const auto& value : *array)
                values.push_back (static_cast<int> (value));

        return values;
    }

    /** Bytes as base64 through Python's own encoder would give the same text; built here with a
        plain table so that the tests do not lean on the code under test for their inputs. */
    inline juce::String base64Of (const std::vector<uint8_t>& bytes)
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        juce::String text;

        for (size_t i = 0; i < bytes.size(); i += 3)
        {
            const uint32_t b0 = bytes[i];
            const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
            const uint32_t group = (b0 << 16) | (b1 << 8) | b2;

            text << alphabet[(group >> 18) & 63] << alphabet[(group >> 12) & 63];
            text << (i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
            text << (i + 2 < bytes.size() ? alphabet[group & 63] : '=');
        }

        return text;
    }

    inline std::vector<uint8_t> bytesOf (const juce::String& base64)
    {
        juce::MemoryOutputStream stream;
        juce::Base64::convertFromBase64 (stream, base64);
        const auto* data = static_cast<const uint8_t*> (stream.getData());
        return std::vector<uint8_t> (data, data + stream.getDataSize());
    }
}
