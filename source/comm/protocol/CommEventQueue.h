#pragma once

#include "comm/WakeUpSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>

/**
    The engine's comms events: what the transports report (packets, status changes, time-outs) and
    what the engine queues behind them, run one at a time in arrival order by the engine's
    "commsEventThread".

    Threads: post from any thread (the transports' threads above all); runNext on the event thread
    alone; open and close from the engine's start and stop.

    Its lock is a leaf, held only around the queue and its door. post queues under it and signals
    after it, so that the woken thread does not block on it at once; close shuts the door under
    it, so that a transport thread, which outlives the engine's threads, queues nothing once they
    have stopped. The wake-up is signalled outside the lock and outlives the transports too, so a
    late signal reaches an event nobody waits on.
*/
class CommEventQueue
{
public:
    CommEventQueue() = default;

    /** From here on post queues its events. */
    void open()                                         { accepting = true; }

    /** Queues `event` behind every event posted before it; dropped unless open. */
    void post (std::function<void()> event);

    /** Runs the oldest event and returns true; with none queued, waits up to idleWaitMs for a post
        (or wake) and returns false. */
    bool runNext (int idleWaitMs);

    /** Ends a wait of runNext early (the event thread's stop). */
    void wake()                                         { wakeUp.signal(); }

    /** Shuts the door and drops what is queued, destroyed uncalled. */
    void close();

private:
    juce::CriticalSection lock;
    std::deque<std::function<void()>> events;
    std::atomic<bool> accepting { false };
    WakeUpSignal wakeUp;

    JUCE_DECLARE_NON_COPYABLE (CommEventQueue)
};
