#pragma once

#include "comm/protocol/SendQueueAction.h"

#include <juce_core/juce_core.h>

#include <functional>

/**
    One entry of the engine's send queue, and the request in flight (the active send event).

    An entry made by `make` has a fresh random id; a cleared entry has no action, an all-zero id,
    no name and every flag zero. The action is called once with start when the entry leaves the
    queue, then once with done_error or done_success.

    Not locked: the engine guards its queue and its active event with their own locks.
*/
struct SendEvent
{
    std::function<void (SendQueueAction)> action;
    juce::Uuid id = juce::Uuid::null();
    juce::String name;

    /** Set when the request was sent while the link was not connected: the entry is cleared once
        it has been completed. */
    bool clearAfterCompletion = false;

    /** The framing variant the link adopts when this request completes detection (2 for the
        SystemInfo request, 0 for every other). */
    int frameVariant = 0;

    static SendEvent make (std::function<void (SendQueueAction)> action, const juce::String& name, int frameVariant);

    bool hasAction() const noexcept     { return static_cast<bool> (action); }

    /** Calls the action with `result`, then clears the entry when clearAfterCompletion is set. */
    void complete (SendQueueAction result);

    /** Back to a cleared entry. */
    void clear();

    /** The name ("<no name>" when empty) and the id in dashed form in parentheses; a warning text
        instead when the id is all zero. */
    juce::String describe() const;
};
