// Arbitrary text as an Intel HEX firmware file. What must hold: no read past the text (under
// AddressSanitizer), and the segments it gives start at ascending addresses, end within the
// 32-bit space, and hold no more bytes than the text could describe (two hex digits a byte).

#include "firmware/IntelHexReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    IntelHexReader reader;
    reader.parse (reinterpret_cast<const char*> (data), size);

    juce::uint64 total = 0;
    juce::int64 previousStart = -1;

    reader.forEachSegment ([&] (juce::uint32 address, const juce::uint8* bytes, juce::uint32 count)
    {
        check (bytes != nullptr || count == 0);
        check ((juce::int64) address > previousStart);
        check ((juce::uint64) address + count <= 0x100000000ull);
        previousStart = (juce::int64) address;
        total += count;
    });

    check (total <= size / 2);
    check (reader.readBytes (0, 16).size() <= 16);
    return 0;
}
