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

void WatchdogTimer::restart (int wait)
{
    const std::lock_guard<std::mutex> l (lock);
    timedOut = false;
    running = true;
    waitMs = wait;
    startMs = clock();

    // An armed timer that calls before this wait is due serves it; one that would call later
    // (armed for a longer wait) is armed anew.
    const auto dueMs = startMs.load() + wait;

    if (! armed || dueMs < armedCallMs)
    {
        armed = true;
        armedCallMs = dueMs;
        startTimer (wait);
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

    if (elapsed < waitMs.load())
    {
        const auto leftMs = juce::jmax (1, (int) std::ceil (waitMs.load() - elapsed));
        armedCallMs = clock() + leftMs;
        startTimer (leftMs);
        return;
    }

    timedOut = true;
    running = false;
    armed = false;
    stopTimer();
}
