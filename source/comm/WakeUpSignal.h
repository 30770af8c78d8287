#pragma once

#include <atomic>
#include <chrono>

/**
    An auto-reset event for one waiting thread, made for hand-offs on the request path: signalling
    it while its thread is awake costs no system call (the next wait returns at once), and waking
    a sleeping thread costs one (a futex on the event's own word, with no lock around it, so that
    neither side makes a second call to hand a lock over).

    A wait that follows two short ones in a row (each signalled within spinWindow of its start, as
    when two threads hand each request back and forth with no device in between) first watches
    the event for up to spinWindow, yielding the processor meanwhile, before it blocks: the answer
    usually comes sooner than a sleeping thread could be woken. Any long wait in between (a
    device's round trip, an idle link) makes the next waits block at once.

    signal may be called from any thread, at any time while the object exists: no thread needs to
    be waiting. Signals before a wait fold into one. wait is called by one thread at a time.
*/
class WakeUpSignal
{
public:
    static constexpr std::chrono::microseconds spinWindow { 50 };

    WakeUpSignal() = default;

    /** Sets the event, and wakes the waiting thread if there is one. */
    void signal();

    /** Waits until the event is set or timeoutMs has passed, and resets it; true when it was set. */
    bool wait (int timeoutMs);

private:
    bool takeIfSet();

    std::atomic<int> set { 0 };        // 1: signalled; the word the waiting thread sleeps on
    std::atomic<int> waiters { 0 };
    int shortWaitsInARow = 0;    // the waiting thread's own

    WakeUpSignal (const WakeUpSignal&) = delete;
    WakeUpSignal& operator= (const WakeUpSignal&) = delete;
};
