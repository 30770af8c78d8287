/*
 * Ends a thread by raising its exit flag before waking it, so that a woken thread sees the flag,
 * then waits for as long as it takes.
 */
#include "comm/ThreadStop.h"

#include "shell/VeltLogger.h"

void ThreadStop::stopAndWait (juce::Thread& thread, const std::function<void()>& wake)
{
    jassert (juce::Thread::getCurrentThread() != &thread);

    thread.signalThreadShouldExit();
    thread.notify();

    if (wake)
        wake();

    // The logged time adds up the waits: 5 s, then 10 s, then 15 s.
    for (int waitedMs = logIntervalMs; ! thread.waitForThreadToExit (logIntervalMs); waitedMs += logIntervalMs)
        VeltLogger::log ("Comm", "still waiting for the thread \"" + thread.getThreadName() + "\" to end after "
                                     + juce::String (waitedMs / 1000) + " s: it is inside a callback");
}
