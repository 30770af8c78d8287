/*
 * Turns payloads into checksummed frames and finds such frames again in a byte stream. Building
 * and parsing share one CRC routine and one layout, so a change to either side must be matched in
 * the other. The parser needs a reset before its first byte; after that it rearms itself whenever
 * a frame ends or is rejected.
 */
#include "bare_frames.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

int bare_write_all (int fd, const uint8_t* data, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = write (fd, data, length);

        if (written < 0 && errno == EINTR)
            continue;

        /* A return of 0 counts as failure too, since retrying without progress could loop forever. */
        if (written <= 0)
            return -1;

        data += written;
        length -= (size_t) written;
    }

    return 0;
}

uint16_t bare_crc16_arc (const uint8_t* data, size_t length)
{
    uint16_t crc = 0;

    for (size_t i = 0; i < length; ++i)
    {
        crc ^= data[i];

        /* Reflected form: bits leave at the low end, so 0xA001 is 0x8005 with its bits reversed. */
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (uint16_t) ((crc >> 1) ^ 0xA001) : (uint16_t) (crc >> 1);
    }

    return crc;
}

size_t bare_build_frame (uint8_t* out, const uint8_t* payload, size_t length, uint8_t sequence, int variant)
{
    out[0] = variant == 2 ? 0x82 : 0x2D;
    out[1] = variant == 2 ? 0x01 : 0x3E;
    out[2] = sequence;
    out[3] = (uint8_t) (length >> 8);
    out[4] = (uint8_t) length;
    memcpy (out + 5, payload, length);

    /* Covers the five header bytes as well as the payload, so a damaged sequence number or length
       also fails the check. */
    const uint16_t crc = bare_crc16_arc (out, length + 5);
    out[length + 5] = (uint8_t) (crc >> 8);
    out[length + 6] = (uint8_t) crc;
    return length + bare_frame_overhead;
}

enum { startOne, startTwo, sequenceByte, lengthHigh, lengthLow, payloadBytes, crcHigh, crcLow };

void bare_parser_reset (bare_parser* parser)
{
    /* Leaves the other fields alone, which lets a finished frame still be read after the reset. */
    parser->state = startOne;
    parser->received = 0;
}

int bare_parser_feed (bare_parser* parser, uint8_t byte)
{
    switch (parser->state)
    {
        case startOne:
            if (byte != 0x82 && byte != 0x2D)
                return 0;

            parser->variant = byte == 0x82 ? 2 : 1;
            parser->raw[0] = byte;
            parser->received = 1;
            parser->state = startTwo;
            return 0;

        case startTwo:
            if (byte != (parser->variant == 2 ? 0x01 : 0x3E))
            {
                bare_parser_reset (parser);
                return 0;
            }

            parser->state = sequenceByte;
            break;

        case sequenceByte:
            parser->sequence = byte;
            parser->state = lengthHigh;
            break;

        case lengthHigh:
            parser->length = (size_t) byte << 8;
            parser->state = lengthLow;
            break;

        case lengthLow:
            parser->length |= byte;

            /* This bound keeps later writes inside raw: 5 + 1024 + 2 bytes fill it exactly. */
            if (parser->length == 0 || parser->length > bare_max_payload)
            {
                bare_parser_reset (parser);
                return 0;
            }

            parser->state = payloadBytes;
            break;

        case payloadBytes:
            /* The current byte is not stored yet, hence the + 1: with length 1, received is 5 here
               and 5 + 1 == 1 + 5. */
            if (parser->received + 1 == parser->length + 5)
                parser->state = crcHigh;
            break;

        case crcHigh:
            parser->state = crcLow;
            break;

        default:
        {
            parser->raw[parser->received++] = byte;
            const size_t body = parser->length + 5;
            const uint16_t crc = bare_crc16_arc (parser->raw, body);
            const int good = crc == (uint16_t) (parser->raw[body] << 8 | parser->raw[body + 1]);
            parser->payload = parser->raw + 5;
            bare_parser_reset (parser);
            return good;
        }
    }

    /* Reached by the states that break; startOne and the last CRC byte store their own. */
    parser->raw[parser->received++] = byte;
    return 0;
}
