/*
 * Converts packet frames to and from the seven-bit bytes that a MIDI System Exclusive body may
 * hold. pack and unpack are inverse: each works group by group, 7 frame bytes against 8 body
 * bytes, and keeps no state between calls. makeMessage wraps a packed frame in its start, marker
 * and end bytes; unpackMessageData takes the data without the start and end bytes.
 */
#include "comm/VeltCommSysEx.h"

namespace VeltCommSysEx
{
    std::vector<std::uint8_t> pack (const std::uint8_t* frame, std::size_t length)
    {
        std::vector<std::uint8_t> body;
        // The second term is length / 7 rounded up: 10 bytes need 10 + 2 = 12.
        body.reserve (length + (length + 6) / 7);

        for (std::size_t start = 0; start < length; start += 7)
        {
            const auto groupLength = std::min<std::size_t> (7, length - start);
            // Zeros stand in for the bytes a short last group lacks, so the shifts below need no
            // special case.
            std::uint8_t b[7] {};

            for (std::size_t i = 0; i < groupLength; ++i)
                b[i] = frame[start + i];

            // Each byte takes the bits its predecessor left over. The group 0x81, 0x02 gives 0x01,
            // then (0x02 << 1) | (0x81 >> 7) = 0x05, then 0x00.
            const std::uint8_t s[8] {
                static_cast<std::uint8_t> (b[0] & 0x7F),
                static_cast<std::uint8_t> (((b[1] << 1) | (b[0] >> 7)) & 0x7F),
                static_cast<std::uint8_t> (((b[2] << 2) | (b[1] >> 6)) & 0x7F),
                static_cast<std::uint8_t> (((b[3] << 3) | (b[2] >> 5)) & 0x7F),
                static_cast<std::uint8_t> (((b[4] << 4) | (b[3] >> 4)) & 0x7F),
                static_cast<std::uint8_t> (((b[5] << 5) | (b[4] >> 3)) & 0x7F),
                static_cast<std::uint8_t> (((b[6] << 6) | (b[5] >> 2)) & 0x7F),
                static_cast<std::uint8_t> (b[6] >> 1)
            };

            // r bytes hold 8r bits, which fit into r + 1 bytes of seven bits for r up to 7.
            body.insert (body.end(), s, s + groupLength + 1);
        }

        return body;
    }

    std::vector<std::uint8_t> unpack (const std::uint8_t* body, std::size_t length)
    {
        std::vector<std::uint8_t> frame;
        frame.reserve (length);

        for (std::size_t start = 0; start < length; start += 8)
        {
            const auto groupLength = std::min<std::size_t> (8, length - start);
            std::uint8_t s[8] {};

            for (std::size_t i = 0; i < groupLength; ++i)
                s[i] = body[start + i];

            // The cast cuts off what belongs to the next byte: 0x01, 0x05, 0x00 gives 0x01 | (0x05
            // << 7) = 0x281, kept as 0x81, then 0x05 >> 1 = 0x02.
            const std::uint8_t b[7] {
                static_cast<std::uint8_t> (s[0] | (s[1] << 7)),
                static_cast<std::uint8_t> ((s[1] >> 1) | (s[2] << 6)),
                static_cast<std::uint8_t> ((s[2] >> 2) | (s[3] << 5)),
                static_cast<std::uint8_t> ((s[3] >> 3) | (s[4] << 4)),
                static_cast<std::uint8_t> ((s[4] >> 4) | (s[5] << 3)),
                static_cast<std::uint8_t> ((s[5] >> 5) | (s[6] << 2)),
                static_cast<std::uint8_t> ((s[6] >> 6) | (s[7] << 1))
            };

            // groupLength is at least 1 here, so the count cannot go below zero; a lone last byte
            // adds nothing.
            frame.insert (frame.end(), b, b + (groupLength - 1));
        }

        return frame;
    }

    std::vector<std::uint8_t> makeMessage (const std::uint8_t* frame, std::size_t length, int variant)
    {
        const auto body = pack (frame, length);

        std::vector<std::uint8_t> message;
        message.reserve (body.size() + 3);
        message.push_back (0xF0);

        if (variant == 2)
            message.push_back (0x00);

        message.insert (message.end(), body.begin(), body.end());
        message.push_back (0xF7);
        return message;
    }

    std::vector<std::uint8_t> unpackMessageData (const std::uint8_t* data, std::size_t length)
    {
        // The length is tested first, so empty data is not read and gives an empty frame.
        if (length > 0 && data[0] == 0x00)
            return unpack (data + 1, length - 1);

        return unpack (data, length);
    }
}
