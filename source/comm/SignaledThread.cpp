/*
 * Calls `function` on a thread that sleeps without time limit until signalled; the exit flag is
 * checked again after waking, so the stopping signal makes no call.
 */
#include "comm/SignaledThread.h"
#include "comm/ThreadStop.h"

SignaledThread::SignaledThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

SignaledThread::~SignaledThread()
{
    ThreadStop::stopAndWait (*this, [this] { event.signal(); });
}

void SignaledThread::signal()
{
    event.signal();
}

void SignaledThread::run()
{
    while (! threadShouldExit())
    {
        event.wait (-1);

        if (! threadShouldExit() && function)
            function();
    }
}
