/*
 * Holds a queued request's life cycle: make gives it an identity, complete reports a result to its
 * action, and clear returns it to the empty state.
 */
#include "comm/protocol/SendEvent.h"

SendEvent SendEvent::make (std::function<void (SendQueueAction)> newAction, const juce::String& newName, int variant)
{
    SendEvent event;
    event.action = std::move (newAction);
    event.id = juce::Uuid();
    event.name = newName;
    event.frameVariant = variant;
    return event;
}

void SendEvent::complete (SendQueueAction result)
{
    // The action may outlive a clear made from inside itself.
    auto running = action;

    if (running)
        running (result);

    // Read after the action has run, so a clear made inside it also resets this flag.
    if (clearAfterCompletion)
        clear();
}

void SendEvent::clear()
{
    action = nullptr;
    id = juce::Uuid::null();
    name.clear();
    clearAfterCompletion = false;
    frameVariant = 0;
}

juce::String SendEvent::describe() const
{
    if (id.isNull())
        return "<warning - send event has missing ID - This should never be the case>";

    return (name.isEmpty() ? juce::String ("<no name>") : name) + " (" + id.toDashedString() + ")";
}
