#include "comm/WatchdogTimer.h"

WatchdogTimer::WatchdogTimer (Clock clockToUse)
    : clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
}

WatchdogTimer::~WatchdogTimer()
{
    stopTimer();
}

void WatchdogTimer::restart()
{
    const std::lock_guard<std::mutex> l (lock);
    timedOut = false;
    running = true;
    startMs = clock();
    startTimer (periodMs);
}

void WatchdogTimer::stop()
{
    const std::lock_guard<std::mutex> l (lock);
    running = false;
    stopTimer();
}

bool WatchdogTimer::isRunning() const
{
    return running.load();
}

void WatchdogTimer::timerCallback()
{
    const std::lock_guard<std::mutex> l (lock);

    if (! running.load())
        return;

    // A call that was due for an earlier wait: the latest one keeps its timer for what is left.
    const auto elapsed = clock() - startMs.load();

    if (elapsed < periodMs)
    {
        startTimer (juce::jmax (1, juce::roundToInt (periodMs - elapsed)));
        return;
    }

    timedOut = true;
    running = false;
    stopTimer();
}
