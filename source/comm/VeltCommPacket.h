#pragma once

#include <cstdint>
#include <vector>

/**
    One outbound packet frame, big-endian throughout:

      start 1 | start 2 | sequence | length hi | length lo | payload (N bytes) | CRC hi | CRC lo

    Start bytes 0x82 0x01 in framing variant 2, 0x2D 0x3E ("->") in variant 1 (any variant value
    other than 2). The CRC-16 covers every byte before it. The frame is N + 7 bytes, counted in 16
    bits, so a payload holds at most 65528 bytes.
*/
class VeltCommPacket
{
public:
    static constexpr int frameOverhead = 7;
    static constexpr int maxPayloadLength = 0xFFFF - frameOverhead;

    /** Replaces the frame by a new one of this payload. A payload longer than maxPayloadLength
        would not fit the 16-bit frame length: the frame is then left empty and false returned. */
    bool build (std::uint8_t sequence, const std::uint8_t* payload, std::uint16_t payloadLength, int variant);

    /** Rewrites the frame in place for a payload of the length it was built with. */
    void fill (std::uint8_t sequence, const std::uint8_t* payload, std::uint16_t payloadLength);

    /** Frees the frame. */
    void clear();

    const std::uint8_t* getData() const noexcept        { return bytes.data(); }
    std::uint16_t getTotalLength() const noexcept       { return totalLength; }
    int getVariant() const noexcept                     { return variant; }
    bool isEmpty() const noexcept                       { return totalLength == 0; }

    /** Frame byte 2. */
    std::uint8_t getSequenceNumber() const noexcept     { return totalLength > 2 ? bytes[2] : 0; }

private:
    std::vector<std::uint8_t> bytes;
    std::uint16_t totalLength = 0;
    int variant = 1;
};
