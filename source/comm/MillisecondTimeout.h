#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/**
    A time-out that is polled rather than timed: check fires the callback once more than
    `timeoutMs` milliseconds have passed since the last restart (or the last firing), or at once on
    the first check when fireAtOnce is set. A time-out of 0 never fires.

    Takes no lock; the time stamp and flags are atomic because the engine restarts it from one
    thread and checks it from another. The clock is the monotonic millisecond counter, so a change
    of the system time neither fires nor stalls it; tests pass a clock of their own.
*/
class MillisecondTimeout
{
public:
    using Clock = std::function<juce::int64()>;

    explicit MillisecondTimeout (juce::int64 timeoutMs = 0, bool fireAtOnce = false, Clock clock = {});

    void setTimeout (juce::int64 newTimeoutMs, bool shouldFireAtOnce);
    juce::int64 getTimeoutMs() const noexcept   { return timeoutMs.load(); }

    /** Starts the wait again and clears `fired`. */
    void restart();

    /** Calls `onTimeout` with the elapsed milliseconds and returns true when due (see above). */
    bool check (const std::function<void (juce::int64 elapsedMs)>& onTimeout);

    bool hasFired() const noexcept              { return fired.load(); }

private:
    juce::int64 now() const;

    const Clock clock;
    std::atomic<juce::int64> timeoutMs;
    std::atomic<juce::int64> lastMs;
    std::atomic<bool> fireAtOnce;
    std::atomic<bool> fired { false };
};
