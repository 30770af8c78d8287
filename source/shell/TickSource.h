#pragma once

#include <functional>

/**
    What makes a periodic piece of work happen: a timer in the program, a test's hand in tests.

    While it runs it calls the work given to start about every `intervalMs`; start while running
    restarts the period with the new interval and work, as juce::Timer::startTimer does. The work
    may stop or restart its source. TimerTickSource is the program's, ManualTickSource the tests';
    a class that ticks holds its source through a Ticker, which can swap one for the other.
*/
class TickSource
{
public:
    virtual ~TickSource() = default;

    /** Any thread. */
    virtual void start (int intervalMs, std::function<void()> work) = 0;
    /** Any thread; a tick already running finishes. */
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
