#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A transparent layer that turns vertical drags and wheel moves into a scroll position with
    momentum (JUCE's continuous-with-momentum position, damped by 4 % a step).

    A tap (fewer than 10 drag events and under 30 px of travel) calls onClick; the first four drag
    events of a gesture never move the position, so a tap with a little jitter stays a tap.
*/
class VerticalScrollOverlay : public juce::Component,
                              public juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>,
                              private juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>::Listener
{
public:
    VerticalScrollOverlay();
    ~VerticalScrollOverlay() override;

    /** The limits become 0 .. max (height, 0). */
    void setContentHeight (float height);

    /** The y at which scrolled content sits: the position negated. */
    float getScrollOffset() const;

    std::function<void()> onPositionChanged;
    std::function<void (const juce::MouseEvent&)> onClick;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    static constexpr int maxClickDragEvents = 10;
    static constexpr int maxClickDistance = 30;

private:
    using Position = juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>;

    void positionChanged (Position&, double newPosition) override;

    int dragEventCount = 0;
    int mouseDownY = 0;
    bool dragging = false;
};
