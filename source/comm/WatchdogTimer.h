#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

/** A one-shot watchdog on the message thread's timer, 1000 ms unless a restart asks for another
    wait. hasTimedOut is true until the first restart, false after each restart and true again once
    the wait of the latest restart has passed since it. restart may be called from any thread;
    hasTimedOut is read from the link's threads.

    A timer call already on its way when restart runs belongs to the wait before: it finds less
    than a period since the new start and leaves the new wait alone.

    The message-thread timer is armed by the first restart and left armed by stop and by later
    restarts: its call re-arms it for what is left of the latest wait, or disarms it when no wait
    runs. So restarting and stopping many short waits in a row (a bulk transfer's status polls)
    costs no call into the timer thread and wakes nobody. A restart whose wait ends before the
    armed timer's next call (a short wait after a long one) arms it anew for its own wait. */
class WatchdogTimer : private juce::Timer
{
public:
    static constexpr int periodMs = 1000;

    /** Milliseconds of a monotonic counter; none: juce::Time::getMillisecondCounterHiRes. */
    using Clock = std::function<double()>;

    explicit WatchdogTimer (Clock clock = {});
    ~WatchdogTimer() override;

    /** Starts a wait of `waitMs` from now (ending any earlier one). */
    void restart (int waitMs = periodMs);

    /** Ends the wait without touching hasTimedOut: no time-out follows until the next restart. */
    void stop();

    /** Restarted and neither stopped nor timed out since; any thread. */
    bool isRunning() const;
    bool hasTimedOut() const noexcept    { return timedOut.load(); }

    /** When restart last ran, in milliseconds of the clock. */
    double getStartMs() const noexcept   { return startMs.load(); }

private:
    void timerCallback() override;

    const Clock clock;
    std::mutex lock;                        // a restart and a timer call see each other whole
    std::atomic<bool> timedOut { true };
    std::atomic<bool> running { false };    // the base's own flag is not safe to read off the message thread
    std::atomic<double> startMs { 0.0 };
    std::atomic<int> waitMs { periodMs };   // of the latest restart
    bool armed = false;                     // the base timer started and not yet stopped; under `lock`
    double armedCallMs = 0.0;               // when the armed timer calls next, by the clock; under `lock`
};
