#include "comm/VeltCommPacket.h"

#include "comm/Crc16.h"

#include <cassert>

bool VeltCommPacket::build (std::uint8_t sequence, const std::uint8_t* payload, std::uint16_t payloadLength, int newVariant)
{
    variant = newVariant;

    if (payloadLength > maxPayloadLength)
    {
        clear();
        return false;
    }

    totalLength = static_cast<std::uint16_t> (payloadLength + frameOverhead);
    bytes.assign (totalLength, 0);
    fill (sequence, payload, payloadLength);
    return true;
}

void VeltCommPacket::fill (std::uint8_t sequence, const std::uint8_t* payload, std::uint16_t payloadLength)
{
    assert (payloadLength + frameOverhead == totalLength);

    if (payloadLength + frameOverhead != totalLength)
        return;

    Crc16 crc;
    auto* out = bytes.data();
    const auto put = [&] (std::uint8_t byte) { crc.update (byte); *out++ = byte; };

    put (variant == 2 ? 0x82 : 0x2D);
    put (variant == 2 ? 0x01 : 0x3E);
    put (sequence);
    put (static_cast<std::uint8_t> (payloadLength >> 8));
    put (static_cast<std::uint8_t> (payloadLength & 0xFF));

    for (std::uint16_t i = 0; i < payloadLength; ++i)
        put (payload[i]);

    const auto value = crc.getValue();
    *out++ = static_cast<std::uint8_t> (value >> 8);
    *out++ = static_cast<std::uint8_t> (value & 0xFF);
}

void VeltCommPacket::clear()
{
    bytes.clear();
    bytes.shrink_to_fit();
    totalLength = 0;
}
