/*
 * Measures elapsed time against a limit whenever it is polled. Construction, restart and each
 * firing set the time stamp that the next check measures from.
 */
#include "comm/MillisecondTimeout.h"

MillisecondTimeout::MillisecondTimeout (juce::int64 newTimeoutMs, bool shouldFireAtOnce, Clock clockToUse)
    : clock (std::move (clockToUse)),
      timeoutMs (newTimeoutMs),
      lastMs (0),
      fireAtOnce (shouldFireAtOnce)
{
    lastMs = now();
}

void MillisecondTimeout::setTimeout (juce::int64 newTimeoutMs, bool shouldFireAtOnce)
{
    // The time stamp stays, so a wait already running is measured against the new limit.
    timeoutMs = newTimeoutMs;
    fireAtOnce = shouldFireAtOnce;
}

void MillisecondTimeout::restart()
{
    lastMs = now();
    fired = false;
}

bool MillisecondTimeout::check (const std::function<void (juce::int64)>& onTimeout)
{
    const auto limit = timeoutMs.load();

    if (limit <= 0)
        return false;

    const auto current = now();
    const auto elapsed = current - lastMs.load();

    // With a limit of 100 and a stamp of 1000, a check at 1100 does nothing and one at 1101 fires.
    if (! ((fireAtOnce && ! fired) || elapsed > limit))
        return false;

    if (onTimeout)
        onTimeout (elapsed);

    // Uses the time read before the callback, so the callback's own duration counts towards the
    // next wait.
    lastMs = current;
    fired = true;
    return true;
}

juce::int64 MillisecondTimeout::now() const
{
    if (clock)
        return clock();

    return static_cast<juce::int64> (juce::Time::getMillisecondCounterHiRes());
}
