#include "shell/TimerTickSource.h"

TimerTickSource::~TimerTickSource()
{
    stopTimer();
}

void TimerTickSource::start (int intervalMs, std::function<void()> newWork)
{
    {
        const juce::ScopedLock sl (workLock);
        work = std::move (newWork);
    }

    startTimer (juce::jmax (intervalMs, 1));
}

void TimerTickSource::stop()
{
    stopTimer();
}

bool TimerTickSource::isRunning() const
{
    return isTimerRunning();
}

void TimerTickSource::timerCallback()
{
    // The work may restart this source, which replaces the function: keep a copy alive meanwhile,
    // and do not hold the lock while it runs.
    std::function<void()> current;

    {
        const juce::ScopedLock sl (workLock);
        current = work;
    }

    if (current)
        current();
}
