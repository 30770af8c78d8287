#include "comm/SignaledThread.h"
#include "comm/ThreadStopTimeout.h"

SignaledThread::SignaledThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

SignaledThread::~SignaledThread()
{
    signalThreadShouldExit();
    event.signal();
    stopThread (ThreadStopTimeout::defaultMs);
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
