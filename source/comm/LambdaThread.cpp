#include "comm/LambdaThread.h"

LambdaThread::LambdaThread (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread)
{
}

LambdaThread::~LambdaThread()
{
    stopThread (5000);
}

void LambdaThread::run()
{
    if (! function)
        return;

    while (! threadShouldExit())
        function();
}
