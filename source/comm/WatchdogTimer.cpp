#include "comm/WatchdogTimer.h"

#include <cmath>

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

    // An armed timer calls within a period of its own start, before this wait can be due.
    if (! armed)
    {
        armed = true;
        startTimer (periodMs);
    }
}

void WatchdogTimer::stop()
{
    // The armed timer's next call finds no wait running and disarms it.
    const std::lock_guard<std::mutex> l (lock);
    running = false;
}

bool WatchdogTimer::isRunning() const
{
    return running.load();
}

void WatchdogTimer::timerCallback()
{
    const std::lock_guard<std::mutex> l (lock);

    if (! running.load())
    {
        armed = false;
        stopTimer();
        return;
    }

    // A call that was due for an earlier wait: the latest one keeps its timer for what is left.
    const auto elapsed = clock() - startMs.load();

    if (elapsed < periodMs)
    {
        startTimer (juce::jmax (1, (int) std::ceil (periodMs - elapsed)));
        return;
    }

    timedOut = true;
    running = false;
    armed = false;
    stopTimer();
}
