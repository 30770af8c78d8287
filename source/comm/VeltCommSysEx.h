#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
    How a packet frame travels as one MIDI System Exclusive message:

      0xF0 | 0x00 (framing variant 2 only) | the frame packed into seven-bit bytes | 0xF7

    Packing takes the frame in groups of 7 bytes, reads each group as one 56-bit stream from the
    lowest bit of its first byte to the highest bit of its last, and sends the stream as 8 seven-bit
    bytes, lowest bits first. A last group of r bytes (1 to 6) sends only its first r + 1 seven-bit
    bytes, so L bytes pack into L + ceiling (L / 7). Counts are not limited to 8 bits: any length
    packs and unpacks.
*/
namespace VeltCommSysEx
{
    /** The seven-bit body of a frame. */
    std::vector<std::uint8_t> pack (const std::uint8_t* frame, std::size_t length);

    /** The bytes of a seven-bit body; a last group of t bytes gives t - 1. Bits above the seventh
        are not expected and not checked (MIDI never delivers them in a System Exclusive body). */
    std::vector<std::uint8_t> unpack (const std::uint8_t* body, std::size_t length);

    /** The whole message, 0xF0 to 0xF7, for a frame of the given framing variant. */
    std::vector<std::uint8_t> makeMessage (const std::uint8_t* frame, std::size_t length, int variant);

    /** The frame bytes of a message's data (what lies between 0xF0 and 0xF7): a leading 0x00
        marker is skipped, the rest unpacked. */
    std::vector<std::uint8_t> unpackMessageData (const std::uint8_t* data, std::size_t length);
}
