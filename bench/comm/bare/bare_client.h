/* The benchmark's side of the link without the program: a socat pseudo-terminal pair, the bare
   responder on one end, and a client in plain C on the other that times a raw echo and replays a
   recorded request sequence, one request at a time, each waiting for its answer. */
#ifndef BARE_CLIENT_H
#define BARE_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    pid_t socat;
    pid_t responder;
    int responderOutput;   /* the responder's standard output, read for its "ready" line */
} bare_link;

/* Starts socat with the two ends `link` (for the client or the program) and `link`.peer, then
   `responder` on the peer end with up to two extra arguments (NULL: none). 0 once the responder
   has the port open; -1 on failure (whatever started is stopped again). */
int bare_link_start (bare_link* link, const char* socatLink, const char* responder,
                     const char* argument1, const char* argument2);

/* Kills and reaps what bare_link_start started. */
void bare_link_stop (bare_link* link);

/* Opens a port raw, blocking; -1 on failure. */
int bare_open_port (const char* path);

/* Writes `size` bytes and reads them back `count` times, each round trip's microseconds into
   `samples`; 0, or -1 when the echo breaks off. */
int bare_echo_round_trips (int fd, size_t size, int count, double* samples);

/* Frames the payload (variant 2) with `sequence`, writes it and reads until a good frame with
   the same sequence number arrives; its payload length, or -1 when the port fails. */
int bare_exchange (int fd, const uint8_t* payload, size_t length, uint8_t sequence);

/* Reads hexadecimal payload lines from `path` and exchanges each in turn, sequence numbers 0 to
   254 and around; the seconds taken, or -1 on failure. *requests gets the number of lines. */
double bare_replay_seconds (int fd, const char* path, int* requests);

#ifdef __cplusplus
}
#endif

#endif
