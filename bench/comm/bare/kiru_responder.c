/* A minimal device for the link benchmark, so that the figures measure the program and not the
   Python device peer: answers on one end of a socat pseudo-terminal pair as fast as a small C loop
   can.

     kiru_responder PORT            frames: GETs, SETs and the bulk push's status exchange
     kiru_responder PORT --echo     writes back every byte it reads, unparsed
     kiru_responder PORT --record FILE
                                    frames, and from the first bulk piece on writes every request
                                    payload to FILE as one hexadecimal line, until a GET of group
                                    3, id 15 (not written), which is answered once FILE is complete

   Requests are [command][group][id hi][id lo][data]. A GET (command 2) is answered with
   [2][group][id hi][id lo][value]: SystemInfo (group 1, id 1) with firmware 2.0.11 and a largest
   packet of 512, the serial number (1, 6) with "K2BENCH001" and a 0, the receive, save and
   transmit statuses (1, 10 / 8 / 9 / 18) with "done" (2), anything else with the one byte 0x55.
   A SET (command 3) is acknowledged with [1][0][0]; any other command with error 8. Every
   answer carries the request's sequence number, in the request's framing variant. Ends at the
   end of input (the other end closed) or on a read error. */

#include "bare_client.h"
#include "bare_frames.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static size_t answer (const uint8_t* request, size_t length, uint8_t* reply)
{
    if (length < 4 || (request[0] != 2 && request[0] != 3))
    {
        const uint8_t invalidCommand[] = { 1, 0, 8 };
        memcpy (reply, invalidCommand, sizeof invalidCommand);
        return sizeof invalidCommand;
    }

    if (request[0] == 3)
    {
        const uint8_t acknowledged[] = { 1, 0, 0 };
        memcpy (reply, acknowledged, sizeof acknowledged);
        return sizeof acknowledged;
    }

    const uint8_t group = request[1];
    const unsigned id = (unsigned) request[2] << 8 | request[3];
    size_t size = 0;
    memcpy (reply, request, 4);

    if (group == 1 && id == 1)
    {
        const uint8_t systemInfo[] = { 2, 0, 11, 512 >> 8, 512 & 0xFF };
        memcpy (reply + 4, systemInfo, sizeof systemInfo);
        size = sizeof systemInfo;
    }
    else if (group == 1 && id == 6)
    {
        static const char serialNumber[] = "K2BENCH001";
        memcpy (reply + 4, serialNumber, sizeof serialNumber);   /* with its 0 */
        size = sizeof serialNumber;
    }
    else if (group == 1 && (id == 8 || id == 9 || id == 10 || id == 18))
    {
        reply[4] = 2;
        size = 1;
    }
    else
    {
        reply[4] = 0x55;
        size = 1;
    }

    return 4 + size;
}

enum { notYet, recording, ended };

static int isRecordingEnd (const uint8_t* payload, size_t length)
{
    return length == 4 && payload[0] == 2 && payload[1] == 3 && payload[2] == 0 && payload[3] == 15;
}

/* Called after the answer has left, so that the recording responder answers as fast as the one
   that the replay runs against: the line stays in the stream's buffer until the end. */
static void record (FILE* file, int* state, const uint8_t* payload, size_t length)
{
    if (file == NULL)
        return;

    /* The push starts with its first piece: SET group 1, id 4. */
    if (*state == notYet && length >= 4 && payload[0] == 3 && payload[1] == 1 && payload[2] == 0 && payload[3] == 4)
        *state = recording;

    if (*state != recording)
        return;

    for (size_t i = 0; i < length; ++i)
        fprintf (file, "%02x", payload[i]);

    fputc ('\n', file);
}

/* Before the end marker's answer: whoever has that answer finds the whole recording in FILE. */
static void endRecording (FILE* file, int* state)
{
    if (file != NULL && *state == recording)
    {
        *state = ended;
        fflush (file);
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf (stderr, "usage: kiru_responder PORT [--echo | --record FILE]\n");
        return 2;
    }

    const int echo = argc > 2 && strcmp (argv[2], "--echo") == 0;
    FILE* recordFile = NULL;
    int recordState = notYet;

    if (argc > 3 && strcmp (argv[2], "--record") == 0 && (recordFile = fopen (argv[3], "w")) == NULL)
    {
        perror (argv[3]);
        return 1;
    }

    /* Room for a whole push's lines: nothing is written to FILE while the push runs. */
    if (recordFile != NULL)
        setvbuf (recordFile, NULL, _IOFBF, 1 << 21);

    const int fd = bare_open_port (argv[1]);

    if (fd < 0)
    {
        perror (argv[1]);
        return 1;
    }

    /* Told to whoever started us: the port is open. */
    printf ("ready\n");
    fflush (stdout);

    static bare_parser parser;
    bare_parser_reset (&parser);
    uint8_t input[4096];
    uint8_t reply[bare_max_payload];
    uint8_t frame[bare_max_payload + bare_frame_overhead];

    for (;;)
    {
        const ssize_t count = read (fd, input, sizeof input);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        if (echo)
        {
            if (bare_write_all (fd, input, (size_t) count) != 0)
                break;

            continue;
        }

        for (ssize_t i = 0; i < count; ++i)
        {
            if (! bare_parser_feed (&parser, input[i]))
                continue;

            const int isEnd = isRecordingEnd (parser.payload, parser.length);

            if (isEnd)
                endRecording (recordFile, &recordState);

            const size_t replyLength = answer (parser.payload, parser.length, reply);
            const size_t frameLength = bare_build_frame (frame, reply, replyLength, parser.sequence, parser.variant);

            if (bare_write_all (fd, frame, frameLength) != 0)
                return 0;

            if (! isEnd)
                record (recordFile, &recordState, parser.payload, parser.length);
        }
    }

    if (recordFile != NULL)
        fclose (recordFile);

    close (fd);
    return 0;
}
