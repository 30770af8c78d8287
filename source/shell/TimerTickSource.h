#pragma once

#include "shell/TickSource.h"

#include <juce_events/juce_events.h>

/** Ticks on a juce::Timer, so the work runs on the message thread. */
class TimerTickSource : public TickSource,
                        private juce::Timer
{
public:
    ~TimerTickSource() override;

    void start (int intervalMs, std::function<void()> work) override;
    void stop() override;
    bool isRunning() const override;

private:
    void timerCallback() override;

    juce::CriticalSection workLock;   // guards work, replaced by start on any thread
    std::function<void()> work;
};
