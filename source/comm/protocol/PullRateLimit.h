#pragma once

/**
    The least a running total-length-first pull (a file read, a folder listing) must carry: once
    it has run windowMs since its total arrived, a pull whose average since then is below
    minBytesPerSecond is ended as failed, with a logged error, rather than keep the link and the
    copy waiting for minutes. A device that answers each request just inside its time-outs
    trickles like that, and no single wait ever times out.

    The defaults: a chunk of 502 bytes takes about six requests; the link carries tens of kB/s,
    and the device peer under the sanitizers on a loaded two-core machine still several kB/s
    (well above 2 kB/s), so 512 bytes/s is a small fraction that only a trickling device falls
    below, and ten seconds average out any pause of a healthy pull (a busy disk, a paused
    thread). Tests shorten them through CommOptions.
*/
struct PullRateLimit
{
    int windowMs = 10000;
    int minBytesPerSecond = 512;
};
