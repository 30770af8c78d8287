/*
 * Turns a byte stream into packets with a state machine that keeps its place between calls. States
 * 0 to 4 read the header, 5 collects the payload, and 6 and 7 gather the received checksum, which
 * is compared with the one folded along the way. Both outcomes end in reset, ready for the next
 * frame.
 */
#include "comm/VeltCommParser.h"

#include "shell/ByteOrder.h"

void VeltCommParser::parse (const std::uint8_t* data, std::size_t numBytes)
{
    for (std::size_t i = 0; i < numBytes; ++i)
        handle (data[i]);
}

// Length, word and payload keep their old values, because states 3 to 5 write each of them before
// it is read again.
void VeltCommParser::reset()
{
    state = 0;
    variant = 0;
    count = 0;
    sequence = 0;
    receivedCrc = 0;
    crc = Crc16();
}

void VeltCommParser::handle (std::uint8_t byte)
{
    switch (state)
    {
        case 0:     // start byte 1; anything else is skipped without folding
            if (byte == 0x82)        variant = 2;
            else if (byte == 0x2D)   variant = 1;
            else                     return;

            crc.update (byte);
            state = 1;
            return;

        case 1:     // start byte 2 must belong to the same variant
            if (byte != (variant == 2 ? 0x01 : 0x3E))
            {
                reset();
                return;
            }

            crc.update (byte);
            state = 2;
            return;

        case 2:
            sequence = byte;
            crc.update (byte);
            state = 3;
            return;

        case 3:
            word[0] = byte;
            crc.update (byte);
            state = 4;
            return;

        case 4:
            word[1] = byte;
            length = ByteOrder::readBigEndian16 (word.data());

            // The upper limit keeps state 5 inside the payload array. A length of 0 must stop here
            // too: state 5 stores a byte before comparing, so count would already be 1 and never
            // match.
            if (length == 0 || length > maxPayloadLength)
            {
                reset();
                return;
            }

            crc.update (byte);
            count = 0;
            state = 5;
            return;

        case 5:
            payload[count++] = byte;
            crc.update (byte);

            if (count == length)
                state = 6;
            return;

        case 6:
            word[0] = byte;
            state = 7;
            return;

        case 7:
        default:
            word[1] = byte;
            receivedCrc = ByteOrder::readBigEndian16 (word.data());

            if (receivedCrc == crc.getValue() && packetCallback)
                packetCallback (payload.data(), length, sequence);

            reset();
            return;
    }
}
