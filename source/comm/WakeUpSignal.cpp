#include "comm/WakeUpSignal.h"

#include <thread>

void WakeUpSignal::signal()
{
    // Both atomics are sequentially consistent: either the waiter sees `set` before it blocks, or
    // this sees the waiter and notifies it.
    if (set.exchange (true))
        return;

    if (waiters.load() == 0)
        return;

    {
        // Taken and released so that a waiter between its check and its block is blocked by now.
        const std::lock_guard<std::mutex> lock (mutex);
    }

    condition.notify_one();
}

bool WakeUpSignal::takeIfSet()
{
    return set.load (std::memory_order_relaxed) && set.exchange (false);
}

bool WakeUpSignal::wait (int timeoutMs)
{
    if (set.exchange (false))
        return true;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();

    if (shortWaitsInARow >= 2)
    {
        while (Clock::now() - start < spinWindow)
        {
            if (takeIfSet())
                return true;

            std::this_thread::yield();
        }
    }

    std::unique_lock<std::mutex> lock (mutex);
    ++waiters;
    const bool woken = condition.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return set.load(); });
    --waiters;
    lock.unlock();

    shortWaitsInARow = woken && Clock::now() - start < spinWindow ? shortWaitsInARow + 1 : 0;
    return woken && set.exchange (false);
}
