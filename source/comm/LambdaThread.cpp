/*
 * Runs a settable function in a loop on a JUCE thread until the thread is asked to exit.
 */
#include "comm/LambdaThread.h"
#include "comm/ThreadStop.h"

LambdaThread::LambdaThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

LambdaThread::~LambdaThread()
{
    // Waits here because the loop uses `function`, which is destroyed next.
    ThreadStop::stopAndWait (*this);
}

void LambdaThread::run()
{
    if (! function)
        return;

    while (! threadShouldExit())
        function();
}
