#pragma once

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace test
{
    /** The CRC-16/ARC of a whole file as crcmod computes it, or -1 when Python fails. */
    inline int crcmodOfFile (const juce::File& file)
    {
        const auto result = runPython ({ "-c", "import crcmod.predefined, sys; "
                                               "print(crcmod.predefined.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                         file.getFullPathName() });
        return result.exitCode == 0 ? result.output.trim().getIntValue() : -1;
    }

    /** Writes `text` to `file`, making its folders. */
    inline void writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
    }
}
