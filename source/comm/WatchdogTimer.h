#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** A one-shot 1000 ms watchdog on the message thread's timer. hasTimedOut is true until the first
    restart, false after each restart and true again once the timer has fired. restart may be
    called from any thread; hasTimedOut is read from the link's threads. */
class WatchdogTimer : private juce::Timer
{
public:
    static constexpr int periodMs = 1000;

    WatchdogTimer() = default;
    ~WatchdogTimer() override;

    void restart();

    /** Stops the timer without touching hasTimedOut. */
    void stop();

    bool isRunning() const;
    bool hasTimedOut() const noexcept    { return timedOut.load(); }

    /** When restart last ran, in milliseconds of the monotonic counter. */
    double getStartMs() const noexcept   { return startMs.load(); }

private:
    void timerCallback() override;

    std::atomic<bool> timedOut { true };
    std::atomic<double> startMs { 0.0 };
};
