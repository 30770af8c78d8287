#pragma once

/** How long the link's classes wait for one of their threads to stop. Every such thread waits on
    an event that the stop request signals, so the bound only matters for a thread that hangs. */
namespace ThreadStopTimeout
{
    inline constexpr int defaultMs = 5000;

    /** The simulator transport's thread and the serial writer at a close: their waits are short
        and they hold nothing a close needs, so a close does not wait long for them. */
    inline constexpr int shortMs = 1000;
}
