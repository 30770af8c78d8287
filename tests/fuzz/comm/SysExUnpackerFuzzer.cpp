// Unpacks arbitrary System Exclusive message data as the MIDI transport does and parses the
// result; checks the unpacked length, and that packing the input and unpacking it again gives the
// input back for any length.

#include "comm/VeltCommParser.h"
#include "comm/VeltCommSysEx.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto frame = VeltCommSysEx::unpackMessageData (data, size);

    const size_t bodySize = size > 0 && data[0] == 0x00 ? size - 1 : size;
    if (frame.size() != bodySize - (bodySize + 7) / 8)
        std::abort();

    VeltCommParser parser;
    parser.packetCallback = [] (const std::uint8_t*, std::uint16_t length, std::uint8_t)
    {
        if (length == 0 || length > VeltCommParser::maxPayloadLength)
            std::abort();
    };
    parser.parse (frame.data(), frame.size());

    const auto packed = VeltCommSysEx::pack (data, size);
    for (auto septet : packed)
        if (septet > 0x7F)
            std::abort();

    if (VeltCommSysEx::unpack (packed.data(), packed.size()) != std::vector<std::uint8_t> (data, data + size))
        std::abort();

    return 0;
}
