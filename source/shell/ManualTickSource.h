#pragma once

#include "shell/TickSource.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** Ticks only when a test says so: tick() runs the work once if the source runs. start and stop
    may come from any thread (a save thread that schedules a retry). */
class ManualTickSource : public TickSource
{
public:
    void start (int intervalMs, std::function<void()> work) override;
    void stop() override;
    bool isRunning() const override             { return running; }

    /** Runs the work once when running, on the calling thread; returns whether it ran. */
    bool tick();

    /** Ticks until the source stops or `maximumTicks` ran; returns the ticks that ran. */
    int tickUntilStopped (int maximumTicks = 10000);

    /** The interval of the latest start, 0 before any. */
    int getIntervalMs() const noexcept          { return interval; }

private:
    juce::CriticalSection workLock;   // guards work
    std::function<void()> work;
    std::atomic<bool> running { false };
    std::atomic<int> interval { 0 };
};
