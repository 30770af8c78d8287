#include "comm/WakeUpSignal.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
    // The word is the atomic's own int: std::atomic<int> is lock-free and laid out as an int.
    int* futexWord (std::atomic<int>& word) noexcept
    {
        static_assert (std::atomic<int>::is_always_lock_free && sizeof (std::atomic<int>) == sizeof (int));
        return reinterpret_cast<int*> (&word);
    }

    /** Sleeps while `word` holds `expected`, for at most `timeout` (a spurious return is allowed). */
    void futexWait (std::atomic<int>& word, int expected, std::chrono::nanoseconds timeout) noexcept
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (timeout);
        const timespec relative { (time_t) seconds.count(), (long) (timeout - seconds).count() };
        ::syscall (SYS_futex, futexWord (word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
    }

    void futexWakeOne (std::atomic<int>& word) noexcept
    {
        ::syscall (SYS_futex, futexWord (word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

void WakeUpSignal::signal()
{
    // Both atomics are sequentially consistent: either the waiter sees `set` before it sleeps
    // (the kernel checks the word again as it puts the thread to sleep), or this sees the waiter
    // and wakes it.
    if (set.exchange (1) != 0)
        return;

    if (waiters.load() != 0)
        futexWakeOne (set);
}

bool WakeUpSignal::takeIfSet()
{
    return set.load (std::memory_order_relaxed) != 0 && set.exchange (0) != 0;
}

bool WakeUpSignal::wait (int timeoutMs)
{
    if (set.exchange (0) != 0)
        return true;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds (timeoutMs);

    if (shortWaitsInARow >= 2)
    {
        while (Clock::now() - start < spinWindow)
        {
            if (takeIfSet())
                return true;

            std::this_thread::yield();
        }
    }

    bool woken = false;
    ++waiters;

    for (;;)
    {
        if (set.exchange (0) != 0)
        {
            woken = true;
            break;
        }

        const auto now = Clock::now();

        if (now >= deadline)
            break;

        futexWait (set, 0, deadline - now);
    }

    --waiters;
    shortWaitsInARow = woken && Clock::now() - start < spinWindow ? shortWaitsInARow + 1 : 0;
    return woken;
}
