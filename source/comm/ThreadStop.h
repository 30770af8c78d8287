#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    How the link stops its threads: asks the thread to exit, wakes it (notify, and `wake` for a
    thread that waits on something of its own), then waits until it has ended. It is never killed.

    Every wait of these threads is bounded and cut short by the stop, so a thread that keeps a stop
    waiting is one inside a callback (a packet handed over, an event run), which returns in its own
    time. A kill there would cancel it with its locks held and leave its object to be destroyed
    under it; so the stop waits, and says so in the log once every logIntervalMs it is still
    waiting, naming the thread. Never from the thread itself.
*/
namespace ThreadStop
{
    inline constexpr int logIntervalMs = 5000;

    void stopAndWait (juce::Thread& thread, const std::function<void()>& wake = {});
}
