/*
 * Forwards each tick of a JUCE high-resolution timer to a settable function.
 */
#include "comm/LambdaHiResTimer.h"

LambdaHiResTimer::LambdaHiResTimer (const juce::String& timerName)
    : name (timerName)
{
}

LambdaHiResTimer::~LambdaHiResTimer()
{
    // Ends the ticks while `function` still exists.
    stopTimer();
}

void LambdaHiResTimer::hiResTimerCallback()
{
    if (function)
        function();
}
