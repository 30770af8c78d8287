// Feeds arbitrary bytes to the inbound frame parser, whole and in pieces, and checks that it never
// reads or writes out of bounds, reports only payloads of 1 to 1024 bytes whose frame rebuilds to
// a correct CRC, and reports the same frames however the input is split.

#include "comm/VeltCommPacket.h"
#include "comm/VeltCommParser.h"

#include <cstdlib>
#include <vector>

namespace
{
    struct Frame
    {
        std::vector<std::uint8_t> payload;
        std::uint8_t sequence;
        bool operator== (const Frame&) const = default;
    };

    std::vector<Frame> parse (const std::uint8_t* data, size_t size, size_t pieceSize)
    {
        VeltCommParser parser;
        std::vector<Frame> frames;
        parser.packetCallback = [&] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
        {
            if (length == 0 || length > VeltCommParser::maxPayloadLength)
                std::abort();
            frames.push_back ({ { payload, payload + length }, sequence });
        };

        for (size_t pos = 0; pos < size; pos += pieceSize)
            parser.parse (data + pos, std::min (pieceSize, size - pos));

        return frames;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto whole = parse (data, size, size == 0 ? 1 : size);

    const size_t pieceSize = size > 0 ? 1 + data[0] % 17 : 1;
    if (parse (data, size, pieceSize) != whole)
        std::abort();

    // A reported payload really came with a matching CRC: rebuilt in either variant, the frame
    // must appear in the input.
    for (const auto& frame : whole)
    {
        bool found = false;

        for (int variant : { 1, 2 })
        {
            VeltCommPacket packet;
            packet.build (frame.sequence, frame.payload.data(), (std::uint16_t) frame.payload.size(), variant);
            const std::vector<std::uint8_t> bytes (packet.getData(), packet.getData() + packet.getTotalLength());
            found = found || std::search (data, data + size, bytes.begin(), bytes.end()) != data + size;
        }

        if (! found)
            std::abort();
    }

    return 0;
}
