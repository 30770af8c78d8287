/*
 * Joins the shared clock for a single tick: the callback leaves the clock before it repaints, so
 * the next request can join afresh.
 */
#include "ui/perform/RepaintOnFrame.h"

RepaintOnFrame::RepaintOnFrame (juce::Component& componentToRepaint, int framesPerSecond)
    : component (componentToRepaint), clock (FrameClock::getShared (framesPerSecond))
{
}

RepaintOnFrame::~RepaintOnFrame()
{
    clock->leave (this);
}

void RepaintOnFrame::request()
{
    clock->join (this, [this]
    {
        clock->leave (this);
        component.repaint();
    });
}

bool RepaintOnFrame::isPending() const
{
    return clock->isJoined (this);
}
