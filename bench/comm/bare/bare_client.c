/*
 * Runs a responder program behind a socat pseudo-terminal pair and times plain blocking request
 * traffic against it. bare_link_start brings up socat, then the responder, waiting for a line of
 * output from each before it goes on. The caller then opens the near end with bare_open_port and
 * hands the descriptor to the echo or replay function; bare_link_stop ends both processes.
 * Replaying parses a recording of hex lines up front and sends each payload through bare_exchange,
 * which waits for the matching answer before the next goes out.
 */
#include "bare_client.h"
#include "bare_frames.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* Monotonic, so setting the system clock cannot distort an interval; only differences between two
   readings mean anything. */
static double nowSeconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/* Spawns argv with its standard error (socat) or output (the responder) on a pipe whose read end
   goes to *readEnd. */
static pid_t spawnWithPipe (char* const argv[], int outputFd, int* readEnd)
{
    int pipeFds[2];

    /* Close-on-exec keeps both pipe ends out of the new program; the copy made by dup2 below does
       not carry the flag, so outputFd stays open there. */
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], outputFd);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = -1;
    const int failed = posix_spawnp (&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    /* With the parent's write end gone, the child's exit shows up as end of file, and waitForLine
       returns -1 instead of blocking. */
    close (pipeFds[1]);

    if (failed != 0)
    {
        close (pipeFds[0]);
        return -1;
    }

    *readEnd = pipeFds[0];
    return pid;
}

/* Reads lines from fd until one contains `marker`; 0 when found. */
static int waitForLine (int fd, const char* marker)
{
    char text[4096];
    size_t used = 0;

    for (;;)
    {
        /* One byte is held back for the terminator that strstr needs. */
        const ssize_t count = read (fd, text + used, sizeof text - 1 - used);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return -1;

        used += (size_t) count;
        text[used] = 0;

        if (strstr (text, marker) != NULL)
            return 0;

        /* Keep the unfinished tail only. */
        char* lastLine = strrchr (text, '\n');

        if (lastLine != NULL)
        {
            /* With "abc\nde" in the buffer, "de" moves to the front and used becomes 2; the extra
               byte moved is the terminator. */
            used = strlen (lastLine + 1);
            memmove (text, lastLine + 1, used + 1);
        }
        else if (used >= sizeof text - 1)
        {
            /* A full buffer without a newline is dropped. Otherwise the next read would ask for
               zero bytes, and its result of 0 would pass for end of file. */
            used = 0;
        }
    }
}

int bare_link_start (bare_link* link, const char* socatLink, const char* responder,
                     const char* argument1, const char* argument2)
{
    char end[1100], peerEnd[1100], peerPath[1030];
    snprintf (end, sizeof end, "pty,raw,echo=0,link=%s", socatLink);
    snprintf (peerPath, sizeof peerPath, "%s.peer", socatLink);
    snprintf (peerEnd, sizeof peerEnd, "pty,raw,echo=0,link=%s", peerPath);
    /* Links left at these paths by an earlier run are removed before socat creates its own. */
    unlink (socatLink);
    unlink (peerPath);

    /* Set before anything is spawned, so that bare_link_stop can be called from any failure below. */
    link->socat = link->responder = -1;
    link->responderOutput = -1;

    /* The doubled -d makes socat print its notices, among them the line waited for below. */
    char* socatArgs[] = { (char*) "socat", (char*) "-d", (char*) "-d", end, peerEnd, NULL };
    int socatErrors = -1;
    link->socat = spawnWithPipe (socatArgs, 2, &socatErrors);

    if (link->socat < 0)
        return -1;

    const int socatReady = waitForLine (socatErrors, "starting data transfer loop");

    /* socat writes little after this; closing the pipe only costs it a failed notice. */
    close (socatErrors);

    if (socatReady != 0)
    {
        bare_link_stop (link);
        return -1;
    }

    /* A null argument1 ends the list there, so argument2 is passed on only together with
       argument1. */
    char* responderArgs[] = { (char*) responder, peerPath, (char*) argument1, (char*) argument2, NULL };
    link->responder = spawnWithPipe (responderArgs, 1, &link->responderOutput);

    /* The pipe stays open after "ready" until bare_link_stop, so later output from the responder
       does not meet a closed pipe. */
    if (link->responder < 0 || waitForLine (link->responderOutput, "ready") != 0)
    {
        bare_link_stop (link);
        return -1;
    }

    return 0;
}

void bare_link_stop (bare_link* link)
{
    const pid_t pids[] = { link->responder, link->socat };

    for (int i = 0; i < 2; ++i)
    {
        /* A pid of -1 marks a process that was not started; passed to kill, it would signal every
           process the user may signal. */
        if (pids[i] > 0)
        {
            kill (pids[i], SIGKILL);
            /* Reaps the child, so that repeated links leave no zombies behind. */
            waitpid (pids[i], NULL, 0);
        }
    }

    if (link->responderOutput >= 0)
        close (link->responderOutput);

    /* Back to the unstarted state, which makes a second stop do nothing. */
    link->socat = link->responder = -1;
    link->responderOutput = -1;
}

int bare_open_port (const char* path)
{
    /* O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of this process. */
    const int fd = open (path, O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return -1;

    struct termios settings;

    if (tcgetattr (fd, &settings) == 0)
    {
        /* Raw mode passes frame bytes unchanged, with no echo, line buffering or translation of
           control characters. */
        cfmakeraw (&settings);
        /* A read returns as soon as one byte is there and has no timer, which suits the loops that
           collect partial reads. */
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        tcsetattr (fd, TCSANOW, &settings);
    }

    return fd;
}

int bare_echo_round_trips (int fd, size_t size, int count, double* samples)
{
    uint8_t out[bare_max_payload + bare_frame_overhead], in[sizeof out];

    if (size > sizeof out)
        return -1;

    /* A fixed pattern that wraps at 256: byte 0 is 1, byte 1 is 38 and byte 7 is 4 (260 - 256).
       The echo is counted, not compared. */
    for (size_t i = 0; i < size; ++i)
        out[i] = (uint8_t) (i * 37 + 1);

    for (int round = 0; round < count; ++round)
    {
        const double start = nowSeconds();

        if (bare_write_all (fd, out, size) != 0)
            return -1;

        /* An echo may arrive in pieces, say 4 and then 7 bytes of an 11-byte frame; the round ends
           once all are in. */
        for (size_t got = 0; got < size;)
        {
            const ssize_t n = read (fd, in + got, size - got);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return -1;

            got += (size_t) n;
        }

        samples[round] = (nowSeconds() - start) * 1e6;
    }

    return 0;
}

int bare_exchange (int fd, const uint8_t* payload, size_t length, uint8_t sequence)
{
    /* Static, so calls share one parser: only one exchange may run at a time in the process. */
    static bare_parser parser;
    uint8_t frame[bare_max_payload + bare_frame_overhead];
    uint8_t input[2048];

    if (length == 0 || length > bare_max_payload)
        return -1;

    if (bare_write_all (fd, frame, bare_build_frame (frame, payload, length, sequence, 2)) != 0)
        return -1;

    /* Drops any state left from the previous exchange, so that parsing starts afresh for this
       answer. */
    bare_parser_reset (&parser);

    for (;;)
    {
        const ssize_t count = read (fd, input, sizeof input);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return -1;

        /* One request at a time: the answer is the last thing the responder sends. */
        for (ssize_t i = 0; i < count; ++i)
            if (bare_parser_feed (&parser, input[i]) && parser.sequence == sequence)
                return (int) parser.length;
    }
}

static int hexValue (int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Returns the seconds for the whole replay, or -1 if the file, the memory or an exchange fails. */
double bare_replay_seconds (int fd, const char* path, int* requests)
{
    FILE* file = fopen (path, "r");

    if (file == NULL)
        return -1;

    /* Parsed before the clock starts. */
    size_t capacity = 1024, used = 0, lines = 0;
    uint8_t* payloads = malloc (capacity);
    /* One capacity serves both arrays: payload bytes in one, entries in the other. */
    size_t* lengths = malloc (sizeof (size_t) * capacity);
    char line[2 * bare_max_payload + 16];

    while (payloads != NULL && lengths != NULL && fgets (line, sizeof line, file) != NULL)
    {
        size_t length = 0;

        /* Stops at the newline or terminator, neither of which is a hex digit; the second digit is
           looked at only if the first is valid. */
        while (hexValue (line[2 * length]) >= 0 && hexValue (line[2 * length + 1]) >= 0)
            ++length;

        if (length == 0)
            continue;

        if (used + length > capacity || lines == capacity)
        {
            /* With capacity 1024, 1000 bytes used and a length of 100, this gives 2248, enough for
               the 1100 needed. */
            capacity = 2 * (capacity + length);
            payloads = realloc (payloads, capacity);
            lengths = realloc (lengths, sizeof (size_t) * capacity);

            if (payloads == NULL || lengths == NULL)
                break;
        }

        /* The digits "a5" become 10 << 4 | 5, which is 165. */
        for (size_t i = 0; i < length; ++i)
            payloads[used + i] = (uint8_t) (hexValue (line[2 * i]) << 4 | hexValue (line[2 * i + 1]));

        lengths[lines++] = length;
        used += length;
    }

    fclose (file);
    double seconds = -1;

    if (payloads != NULL && lengths != NULL)
    {
        const double start = nowSeconds();
        size_t offset = 0;
        size_t i = 0;

        for (; i < lines; ++i)
        {
            /* Sequence numbers run from 0 to 254 and start over, so request 255 gets 0 again. */
            if (bare_exchange (fd, payloads + offset, lengths[i], (uint8_t) (i % 255)) < 0)
                break;

            offset += lengths[i];
        }

        /* Only a complete replay yields a time; one that broke off keeps the -1. */
        if (i == lines)
            seconds = nowSeconds() - start;
    }

    *requests = (int) lines;
    free (payloads);
    free (lengths);
    return seconds;
}
