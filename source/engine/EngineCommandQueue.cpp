#include "engine/EngineCommandQueue.h"

EngineCommandQueue::EngineCommandQueue()
{
    for (auto& half : halves)
        half.commands.reserve (64);
}

void EngineCommandQueue::post (Command command)
{
    if (! command)
        return;

    // Destroyed outside the lock, on this thread.
    std::vector<Command> stale;

    {
        const juce::SpinLock::ScopedLockType lock (posterLock);
        auto& half = halves[counter.load (std::memory_order_acquire) & 1];

        if (half.drained.load (std::memory_order_acquire))
        {
            stale.swap (half.commands);
            half.commands.reserve (stale.capacity());
            half.drained.store (false, std::memory_order_relaxed);
        }

        half.commands.push_back (std::move (command));
    }
}

int EngineCommandQueue::drain()
{
    uint8_t old = 0;

    {
        const juce::SpinLock::ScopedTryLockType lock (posterLock);

        if (! lock.isLocked())
            return 0;

        // Under the lock, so no poster that read the old parity is still appending.
        old = counter.fetch_add (1, std::memory_order_acq_rel);
    }

    // Posters now fill the other half; this one is ours until the next advance.
    auto& half = halves[old & 1];

    if (half.drained.load (std::memory_order_acquire))
        return 0;

    int run = 0;
    for (auto& command : half.commands)
    {
        command();
        ++run;
    }

    half.drained.store (true, std::memory_order_release);
    return run;
}
