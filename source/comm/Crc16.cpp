#include "comm/Crc16.h"

#include <juce_core/juce_core.h>

std::uint16_t Crc16::calculateForFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return value;

    // Read in pieces rather than whole: the result is the same and large sample files stay out of memory.
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return value;

    constexpr int pieceSize = 65536;
    juce::HeapBlock<std::uint8_t> buffer (pieceSize);

    for (;;)
    {
        const auto count = stream.read (buffer.get(), pieceSize);

        if (count <= 0)
            break;

        calculate (buffer.get(), count);
    }

    return value;
}
