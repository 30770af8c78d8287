/*
 * Timer starts, timer stops and the final release are carried to the message thread, while one
 * mutex keeps the callback from being replaced during a tick that is calling it.
 */
#include "engine/EngineMonoWarning.h"

void EngineMonoWarning::setCallback (Callback newCallback)
{
    const std::lock_guard<std::mutex> guard (lock);
    callback = std::move (newCallback);
}

void EngineMonoWarning::post (const std::shared_ptr<EngineMonoWarning>& warning, bool run)
{
    auto act = [weak = std::weak_ptr<EngineMonoWarning> (warning), run]
    {
        if (auto w = weak.lock())
        {
            if (run)
                w->startTimer (500);
            else
                w->stopTimer();
        }
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        act();
    else
        juce::MessageManager::callAsync (std::move (act));
}

void EngineMonoWarning::release (std::shared_ptr<EngineMonoWarning> warning)
{
    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        warning.reset();
    else
        juce::MessageManager::callAsync ([w = std::move (warning)]() mutable { w.reset(); });
}

void EngineMonoWarning::timerCallback()
{
    // Held through the call, so the callback must not call setCallback.
    const std::lock_guard<std::mutex> guard (lock);

    // The callback is tested first: without one, pending stays set and a later tick can still say
    // the warning.
    if (callback && pending.exchange (false))
        callback (text);
}
