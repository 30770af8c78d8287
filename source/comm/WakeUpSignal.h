#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

/**
    An auto-reset event for one waiting thread, made for hand-offs on the request path: signalling
    it while its thread is awake costs no system call (the next wait returns at once), and the
    waiting thread is notified after the event's own lock is released, so that it never wakes only
    to block on that lock again.

    signal may be called from any thread, at any time while the object exists: no thread needs to
    be waiting. Signals before a wait fold into one.
*/
class WakeUpSignal
{
public:
    WakeUpSignal() = default;

    /** Sets the event, and wakes the waiting thread if there is one. */
    void signal();

    /** Waits until the event is set or timeoutMs has passed, and resets it; true when it was set. */
    bool wait (int timeoutMs);

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> set { false };
    std::atomic<int> waiters { 0 };

    WakeUpSignal (const WakeUpSignal&) = delete;
    WakeUpSignal& operator= (const WakeUpSignal&) = delete;
};
