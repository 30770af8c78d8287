#pragma once

#include "shell/ManualTickSource.h"

#include <atomic>
#include <memory>

/**
    One periodic piece of work of its owner, and the source that ticks it: a TimerTickSource until
    a test swaps in a manual one. The owner calls start and stop where it would start and stop a
    juce::Timer; the work runs where the source runs it (the message thread for the timer).
*/
class Ticker
{
public:
    explicit Ticker (std::function<void()> work);
    ~Ticker();

    /** Any thread: ticks every `intervalMs` from now on (restarts a running period). */
    void start (int intervalMs);
    /** Any thread. */
    void stop();
    bool isRunning() const;

    /** Message thread, while no tick runs: replaces the source, carrying on a running period. */
    void setSource (std::unique_ptr<TickSource> newSource);
    /** Replaces the source by a manual one and returns it (tests). */
    ManualTickSource& useManualSource();

private:
    const std::function<void()> work;
    std::unique_ptr<TickSource> source;
    std::atomic<int> interval { 0 };

    JUCE_DECLARE_NON_COPYABLE (Ticker)
};
