#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A named thread that calls its function once each time it is signalled. Signals that arrive
    while it is busy or before it wakes fold into one call. */
class SignaledThread : public juce::Thread
{
public:
    explicit SignaledThread (const juce::String& nameOfThread);

    /** Signals, then stops the thread and waits until it has ended (ThreadStop). */
    ~SignaledThread() override;

    /** Wakes the thread; any thread may call it. */
    void signal();

    std::function<void()> function;

    void run() override;

private:
    juce::WaitableEvent event;   // auto-reset
};
