#pragma once

#include "shell/ValueTreeHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs `work (component)` on the message thread (at once when already there), unless the
    component is gone by then: the start view rebuilds its pages, so a post may outlive its page. */
template <typename ComponentType, typename Work>
void runOnComponent (ComponentType& component, Work work)
{
    runOnMessageThread ([safe = juce::Component::SafePointer<ComponentType> (&component), work = std::move (work)]
    {
        if (auto* target = safe.getComponent())
            work (*target);
    });
}
