#include "comm/WatchdogTimer.h"

WatchdogTimer::~WatchdogTimer()
{
    stopTimer();
}

void WatchdogTimer::restart()
{
    timedOut = false;
    startMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (periodMs);
}

void WatchdogTimer::stop()
{
    stopTimer();
}

bool WatchdogTimer::isRunning() const
{
    return isTimerRunning();
}

void WatchdogTimer::timerCallback()
{
    timedOut = true;
    stopTimer();
}
