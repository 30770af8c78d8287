/*
 * Serialises one payload into a wire frame: build sizes the buffer and fill writes it front to
 * back, folding each byte into the checksum as it goes. Fill never resizes, so a build has to come
 * first.
 */
#include "comm/VeltCommPacket.h"

#include "comm/Crc16.h"
#include "shell/ByteOrder.h"

#include <cassert>

bool VeltCommPacket::build (std::uint8_t sequence, const std::uint8_t* payload, std::uint16_t payloadLength, int newVariant)
{
    variant = newVariant;

    // Checked before the sum is narrowed to 16 bits: 65529 + 7 is 65536, which would be stored as
    // 0.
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

    for (const auto byte : ByteOrder::bigEndian16 (payloadLength))
        put (byte);

    for (std::uint16_t i = 0; i < payloadLength; ++i)
        put (payload[i]);

    // Written past put, so the checksum does not fold in its own bytes.
    ByteOrder::writeBigEndian (out, 2, crc.getValue());
}

void VeltCommPacket::clear()
{
    bytes.clear();
    bytes.shrink_to_fit();
    totalLength = 0;
}
