#pragma once

#include "ui/framework/animation/FrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A component's repaint on the next tick of the frame clock its animators share, asked for as
    often as wanted in between: the pad display's tree changes come many times a frame under a MIDI
    stream, and repainting at each would have the window paint between frames as well as on them.
    On the tick the repaint joins what the frame's animations move, so the window paints once.

    Message thread. The owner's destruction drops a repaint still asked for.
*/
class RepaintOnFrame
{
public:
    explicit RepaintOnFrame (juce::Component& componentToRepaint, int framesPerSecond = 30);
    ~RepaintOnFrame();

    /** The component repaints on the clock's next tick; a repaint already asked for stays one. */
    void request();
    bool isPending() const;

    FrameClock& getClock() noexcept     { return *clock; }

private:
    juce::Component& component;
    std::shared_ptr<FrameClock> clock;

    JUCE_DECLARE_NON_COPYABLE (RepaintOnFrame)
};
