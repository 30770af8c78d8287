#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A named thread that calls its function over and over until asked to exit (checked between
    calls). The function sets its own pace: it must wait on something, there is no pause between
    calls. Without a function the thread ends at once. */
class LambdaThread : public juce::Thread
{
public:
    explicit LambdaThread (const juce::String& nameOfThread);

    /** Stops the thread and waits until it has ended (ThreadStop). */
    ~LambdaThread() override;

    /** Assign before the thread starts. */
    std::function<void()> function;

    void run() override;
};
