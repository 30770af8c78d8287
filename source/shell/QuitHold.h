#pragma once

#include "shell/RuntimeRootProperties.h"

#include <juce_events/juce_events.h>

#include <functional>

/**
    Holds the program's quit back while work that must not be cut off runs, for a bounded time.

    Bound to the run-time root at or above a tree (see RuntimeRootProperties for the protocol): a
    quit request that comes while isBusy says so is held (preferredQuitState 0, answered on the
    request's own thread), and released (quitState 1) when the work ends (workEnded), when the
    bound has passed since the request, or when this object goes, whichever comes first. Each step
    is logged. While several holds of one run-time root hold the same quit, only the last to let go
    releases it, so no work is cut off because other work ended first.

    Message thread only, as the quit request is.
*/
class QuitHold : private juce::Timer
{
public:
    /** what: the work's name in the log lines; boundMs: the longest a quit is held. */
    QuitHold (juce::String what, int boundMs);
    ~QuitHold() override;

    /** Answers the quit requests of the run-time root at or above the tree (none: no requests
        are heard). Binding again replaces the earlier binding. */
    void attach (const juce::ValueTree& treeAtOrBelowTheRunTimeRoot);

    /** Asked at a quit request: whether the work runs now. Called only when set. */
    std::function<bool()> isBusy;

    /** Told when the bound passes while the quit is held, just before the quit goes on, so that
        the work can give up, and say so, what would otherwise be cut off unseen. Called only
        when set. */
    std::function<void()> onBoundPassed;

    /** The work has ended: a quit held for it is released. Nothing when none is held. */
    void workEnded();

    bool isHolding() const noexcept     { return holding; }

private:
    void timerCallback() override;
    void release (const juce::String& why);

    const juce::String what;
    const int boundMs;
    RuntimeRootProperties runtime;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (QuitHold)
};
