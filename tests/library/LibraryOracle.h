#pragma once

#include "library/MediaLocations.h"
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

    /** The CRC the locations record for the item's copy at the URL, or -1 when they record none. */
    inline int recordedCrc (const MediaLocations& locations, const juce::Uuid& uuid, const juce::URL& url)
    {
        int recorded = -1;
        locations.forEachLocation ([&] (const juce::Uuid& u, const juce::URL& copy, std::uint16_t crc)
        {
            if (u == uuid && copy == url)
                recorded = crc;
        });
        return recorded;
    }

    /** Writes `text` to `file`, making its folders. */
    inline void writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
    }
}
