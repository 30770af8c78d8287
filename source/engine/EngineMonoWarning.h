#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/**
    The audio source's warning that it renders mono: set pending from the audio thread, said by
    a 500 ms timer on the message thread through the callback (when one is set).

    It lives on the message thread and is shared, so that a source used and destroyed on another
    thread (the export) never has the timer fire into it: the source starts and stops it only
    through post, which holds a weak reference, and gives its reference to the message thread to
    release (release).
*/
class EngineMonoWarning : public juce::Timer
{
public:
    using Callback = std::function<void (const juce::String&)>;

    explicit EngineMonoWarning (juce::String textToSay) : text (std::move (textToSay)) {}

    /** Set by the audio thread; the next tick says the warning once. */
    std::atomic<bool> pending { false };

    void setCallback (Callback newCallback);

    /** Starts (run) or stops the timer on the message thread: at once there, else posted. */
    static void post (const std::shared_ptr<EngineMonoWarning>& warning, bool run);

    /** Drops the owner's reference on the message thread (at once there, or with no message
        manager), so the timer is never destroyed elsewhere. */
    static void release (std::shared_ptr<EngineMonoWarning> warning);

    void timerCallback() override;

private:
    const juce::String text;
    std::mutex lock;
    Callback callback;
};
