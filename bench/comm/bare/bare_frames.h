/* The device link's frames, written from the protocol as the device peer speaks it, for the bare
   responder and client of the link benchmark: nothing here comes from the program's own code.

   A frame is [start 1][start 2][sequence][length hi][length lo][payload][crc hi][crc lo], the
   start pair 0x82 0x01 (variant 2) or 0x2D 0x3E (variant 1), the length 1 to 1024, and the CRC
   CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no final xor) of every byte before it. */
#ifndef BARE_FRAMES_H
#define BARE_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { bare_max_payload = 1024, bare_frame_overhead = 7 };

uint16_t bare_crc16_arc (const uint8_t* data, size_t length);

/* Writes the frame into `out` (room for length + 7 bytes); returns its size. */
size_t bare_build_frame (uint8_t* out, const uint8_t* payload, size_t length, uint8_t sequence, int variant);

/* Writes every byte to a blocking descriptor; 0, or -1 when it fails. */
int bare_write_all (int fd, const uint8_t* data, size_t length);

/* A byte-wise receiver. feed returns 1 when the byte completes a good frame (then variant,
   sequence, length and payload describe it until the next byte), else 0. */
typedef struct
{
    int state;
    int variant;
    uint8_t sequence;
    size_t length;
    size_t received;
    uint8_t raw[bare_max_payload + bare_frame_overhead];
    const uint8_t* payload;
} bare_parser;

void bare_parser_reset (bare_parser* parser);
int bare_parser_feed (bare_parser* parser, uint8_t byte);

#ifdef __cplusplus
}
#endif

#endif
