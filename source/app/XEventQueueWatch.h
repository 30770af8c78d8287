#pragma once

#include <juce_events/juce_events.h>

/**
    Dispatches the X events that Xlib has already read from the display connection but JUCE's
    event loop has not handed out.

    JUCE dispatches X events when the connection's socket becomes readable. A call on the message
    thread that waits for a reply from the X server (a pointer query, a repaint's look for its
    completion event) reads whatever events arrived before that reply into Xlib's own queue: the
    socket is then empty, and those events wait until some later event makes it readable again.
    On a still screen that wait has no end, and a close request caught that way is never seen.
    The watch looks at Xlib's queue on a short timer and dispatches what it holds.

    Message thread only. Without an X display it does nothing.
*/
class XEventQueueWatch : private juce::Timer
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch() override;

    /** Dispatches the events Xlib holds, if it holds any; whether it did. */
    static bool dispatchQueuedEvents();

    /** A round trip to the X server: what it sent before (input, a repaint's completion) is in
        Xlib's queue, and what this program sent it (drawing) has been handled. False without a
        display. */
    static bool syncWithServer();

    /** How long an event caught in Xlib's queue waits at most. */
    static constexpr int checkIntervalMs = 100;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
