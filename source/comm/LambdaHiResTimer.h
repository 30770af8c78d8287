#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A periodic high-resolution timer that calls its function on the timer's own thread (not the
    message thread). startTimer and stopTimer are the base's; once stopTimer returns the function
    is not called again. */
class LambdaHiResTimer : public juce::HighResolutionTimer
{
public:
    explicit LambdaHiResTimer (const juce::String& timerName);
    ~LambdaHiResTimer() override;

    const juce::String name;

    /** Assign before the timer starts. */
    std::function<void()> function;

    void hiResTimerCallback() override;
};
