#include "comm/LambdaThread.h"
#include "comm/ThreadStopTimeout.h"

LambdaThread::LambdaThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

LambdaThread::~LambdaThread()
{
    stopThread (ThreadStopTimeout::defaultMs);
}

void LambdaThread::run()
{
    if (! function)
        return;

    while (! threadShouldExit())
        function();
}
