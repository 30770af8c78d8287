#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Passes "<name> - elapsed time <ms>" to its output function when the scope ends. */
class ScopedElapsedTimeLog
{
public:
    ScopedElapsedTimeLog (std::function<void (const juce::String&)> output, juce::String name);
    ~ScopedElapsedTimeLog();

private:
    std::function<void (const juce::String&)> output;
    const juce::int64 startTime;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (ScopedElapsedTimeLog)
};
