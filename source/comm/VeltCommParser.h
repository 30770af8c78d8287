#pragma once

#include "comm/Crc16.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

/**
    The inbound frame parser that every transport embeds: bytes go in, one call of packetCallback
    comes out per well-formed frame (either framing variant, at any time).

    Nothing is logged or reported: bytes outside a frame, a wrong second start byte, a length of 0
    or above 1024 and a CRC mismatch drop the frame silently (the engine notices lost replies by its
    time-outs). A byte that breaks a frame is consumed, never looked at again as a start byte; once
    the length is read exactly that many payload bytes are taken, whatever their values.

    Fed by one thread at a time; takes no lock. The payload pointer handed to packetCallback points
    into the parser's own buffer and is valid only during the call.
*/
class VeltCommParser
{
public:
    static constexpr std::uint16_t maxPayloadLength = 1024;

    /** (payload, payload length, sequence number), once per good frame. */
    using PacketCallback = std::function<void (const std::uint8_t*, std::uint16_t, std::uint8_t)>;

    PacketCallback packetCallback;

    /** Feeds bytes; frames may span any number of calls, and one call may hold several frames. */
    void parse (const std::uint8_t* data, std::size_t length);

    /** Back to waiting for a start byte, with the running CRC at 0. */
    void reset();

    /** 0 while waiting for a start byte, else the state of the open frame (1 to 7). */
    int getState() const noexcept    { return state; }

private:
    void handle (std::uint8_t byte);

    int state = 0;
    int variant = 0;
    std::uint16_t count = 0;
    std::uint16_t length = 0;
    std::uint8_t sequence = 0;
    std::uint16_t receivedCrc = 0;
    std::array<std::uint8_t, 2> word {};    // a big-endian length or checksum until its low byte arrives
    Crc16 crc;
    std::array<std::uint8_t, maxPayloadLength> payload {};
};
