#include "comm/WatchdogTimer.h"

WatchdogTimer::~WatchdogTimer()
{
    stopTimer();
}

void WatchdogTimer::restart()
{
    timedOut = false;
    running = true;
    startMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (periodMs);
}

void WatchdogTimer::stop()
{
    running = false;
    stopTimer();
}

bool WatchdogTimer::isRunning() const
{
    return running.load();
}

void WatchdogTimer::timerCallback()
{
    timedOut = true;
    running = false;
    stopTimer();
}
