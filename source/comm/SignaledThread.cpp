#include "comm/SignaledThread.h"

SignaledThread::SignaledThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

SignaledThread::~SignaledThread()
{
    signalThreadShouldExit();
    event.signal();
    stopThread (5000);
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
