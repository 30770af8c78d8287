#include "shell/ScopedElapsedTimeLog.h"

ScopedElapsedTimeLog::ScopedElapsedTimeLog (std::function<void (const juce::String&)> outputFunction, juce::String scopeName)
    : output (std::move (outputFunction)),
      startTime (juce::Time::currentTimeMillis()),
      name (std::move (scopeName))
{
}

ScopedElapsedTimeLog::~ScopedElapsedTimeLog()
{
    if (output)
        output (name + " - elapsed time " + juce::String (juce::Time::currentTimeMillis() - startTime));
}
