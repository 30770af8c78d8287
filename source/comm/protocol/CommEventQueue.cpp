/*
 * Keeps events in arrival order and runs each one outside the lock, so that a slow event does not
 * block the threads that post.
 */
#include "comm/protocol/CommEventQueue.h"

void CommEventQueue::post (std::function<void()> event)
{
    {
        const juce::ScopedLock sl (lock);

        if (! accepting.load())
            return;

        events.push_back (std::move (event));
    }

    wakeUp.signal();
}

bool CommEventQueue::runNext (int idleWaitMs)
{
    std::function<void()> event;

    {
        const juce::ScopedLock sl (lock);

        if (! events.empty())
        {
            event = std::move (events.front());
            events.pop_front();
        }
    }

    if (! event)
    {
        wakeUp.wait (idleWaitMs);
        return false;
    }

    event();
    return true;
}

void CommEventQueue::close()
{
    // Declared outside the locked block, so that the dropped events and whatever they captured are
    // destroyed after the lock is released.
    std::deque<std::function<void()>> dropped;

    {
        const juce::ScopedLock sl (lock);
        accepting = false;
        dropped.swap (events);
    }
}
