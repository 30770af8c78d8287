/*
 * Stores the work and runs it on the caller's thread at each tick, so time passes only through
 * calls.
 */
#include "shell/ManualTickSource.h"

void ManualTickSource::start (int intervalMs, std::function<void()> newWork)
{
    {
        const juce::ScopedLock sl (workLock);
        work = std::move (newWork);
    }

    interval = intervalMs;
    running = true;
}

void ManualTickSource::stop()
{
    running = false;
}

bool ManualTickSource::tick()
{
    if (! running)
        return false;

    // Runs from a copy, outside the lock, so the work may itself call start and replace what is
    // stored.
    std::function<void()> current;

    {
        const juce::ScopedLock sl (workLock);
        current = work;
    }

    if (current)
        current();

    return true;
}

int ManualTickSource::tickUntilStopped (int maximumTicks)
{
    int ticks = 0;

    while (ticks < maximumTicks && tick())
        ++ticks;

    return ticks;
}
