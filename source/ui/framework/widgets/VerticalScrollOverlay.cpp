/*
 * Feeds mouse gestures into JUCE's animated position and reports changes through
 * onPositionChanged. The overlay listens to its own position, so drags and the momentum after them
 * arrive by the same callback. Pressing starts a drag, and releasing ends it only if the position
 * was moved.
 */
#include "ui/framework/widgets/VerticalScrollOverlay.h"

#include <limits>

VerticalScrollOverlay::VerticalScrollOverlay()
{
    // Practically unlimited until setContentHeight is called.
    setLimits ({ std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max() });
    behaviour.setFriction (0.04);
    behaviour.setMinimumVelocity (0.05);
    addListener (this);
    setInterceptsMouseClicks (true, false);
}

VerticalScrollOverlay::~VerticalScrollOverlay()
{
    removeListener (this);
}

void VerticalScrollOverlay::setContentHeight (float height)
{
    setLimits ({ 0.0, (double) juce::jmax (height, 0.0f) });
}

float VerticalScrollOverlay::getScrollOffset() const
{
    return (float) -Position::getPosition();
}

void VerticalScrollOverlay::mouseDown (const juce::MouseEvent& e)
{
    dragEventCount = 0;
    dragging = false;
    mouseDownY = e.y;
    beginDrag();
}

void VerticalScrollOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragEventCount > 3)
    {
        // The distance is measured from the press: from y 200 to y 150 is +50, which moves the
        // content up.
        drag ((double) (mouseDownY - e.y));
        dragging = true;
    }

    if (dragEventCount < maxClickDragEvents)
        ++dragEventCount;
}

void VerticalScrollOverlay::mouseUp (const juce::MouseEvent& e)
{
    // A short gesture of five to nine events can both scroll and click.
    if (dragEventCount < maxClickDragEvents && std::abs (e.y - mouseDownY) < maxClickDistance && onClick)
        onClick (e);

    dragEventCount = 0;

    if (dragging)
        endDrag();
}

void VerticalScrollOverlay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto newPosition = Position::getPosition() - (double) wheel.deltaY * 100.0;
    // Stops any momentum still running, so it cannot carry on from the wheel's position.
    beginDrag();
    setPosition (newPosition);

    if (onPositionChanged)
        onPositionChanged();
}

void VerticalScrollOverlay::positionChanged (Position&, double)
{
    if (onPositionChanged)
        onPositionChanged();
}
