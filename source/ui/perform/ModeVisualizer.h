#pragma once

#include "content/GestureMode.h"
#include "ui/perform/RepaintOnFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Animator;

/**
    The base of the pad visualizers: a transparent, click-through component over one "mode" tree
    of the live gesture model. Every change in the tree (the mode's motion values, any pad) asks
    for one asynchronous update; the update checks the bump and asks for a repaint on the next
    frame of the shared frame clock, so a burst of changes between two message-thread turns costs
    one update, and the changes of a whole frame one repaint, painted with the frame's animations.

    Paint is a fixed pipeline of overridable steps: the motion transform (tilt squashes, spin
    turns), the overlay, then one call per pad. The default look is a ring of eight rounded
    segments, a sounding pad's segment lit by a gradient that leans towards the pad; a bump pops
    the whole component on a spring.

    Geometry: S is the smaller side, C the centre, and angles run clockwise from straight up
    (pointAt). The ring's outer radius is (S - 40) / 2; a component with S of 40 or less has no
    ring, so no segments and nothing to fill.

    Message thread only, but for the tree listener, which only triggers the update. Animations run
    on the animator of the nearest VisualizerComponent above.
*/
class ModeVisualizer : public juce::Component,
                       public juce::AsyncUpdater,
                       public Gesture::Mode
{
public:
    /** Binds to the mode tree and listens to it; takes no mouse clicks. */
    explicit ModeVisualizer (juce::ValueTree modeTree);
    ~ModeVisualizer() override;

    // The paint pipeline.
    virtual void drawOutlines (juce::Graphics& g);
    virtual void drawPads (juce::Graphics& g);
    virtual void drawPad (juce::Graphics& g, int padIndex, juce::ValueTree pad);
    virtual void applyMotionTransform (juce::Graphics& g);
    /** Reacts to the mode's bump: takes it (writes 0) and pops, unless a pop already runs. */
    virtual void checkBump();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;

    /** Fills every segment, turned by an eighth of a half turn, with the colour. */
    void fillSegments (juce::Graphics& g, juce::Colour colour) const;

    const std::vector<juce::Path>& getSegments() const noexcept     { return segments; }
    float getOuterRadius() const noexcept                           { return outerRadius; }
    bool isPopping() const noexcept                                 { return popping; }
    /** The repaint the updates ask for, on the frame clock's next tick. */
    RepaintOnFrame& getFrameRepaint() noexcept                      { return frameRepaint; }

    /** Where a sounding pad's light is centred: at the pad's angle plus its vibrato, reaching
        R x max (radiate, 0.75 on the drum channel 10, else 0.3) from C. */
    juce::Point<float> getPadLightPoint (int padIndex, const Gesture::Pad& pad) const;

    /** The transform applyMotionTransform adds: scale (1, q) about C, then the spin angle about C. */
    juce::AffineTransform getMotionTransform() const;

    //==============================================================================================
    // Geometry

    float getSide() const noexcept;
    juce::Point<float> getCentre() const noexcept;
    /** C + (rho sin theta, -rho cos theta). */
    juce::Point<float> pointAt (float theta, float rho) const noexcept;
    juce::Rectangle<float> getCentredSquare() const noexcept;
    static float distance (juce::Point<float> a, juce::Point<float> b) noexcept   { return a.getDistanceFrom (b); }
    static juce::Rectangle<float> squareAround (juce::Point<float> p, float halfSize) noexcept;
    static float lerp (float a, float b, float t) noexcept                        { return a + (b - a) * t; }
    /** (2 spin - 1) pi / 2, exactly 0 at spin 0.5. */
    static float spinAngle (float spin) noexcept;

    /** The pop's animation id for a channel. */
    static int popAnimationId (int channel) noexcept    { return channel * 88 + 64; }

protected:
    /** The animator of the nearest VisualizerComponent above; null without one. */
    Animator* findAnimator() const;

private:
    void startPop (float bumpValue);

    RepaintOnFrame frameRepaint { *this };
    std::vector<juce::Path> segments;
    float outerRadius = 1.0f;
    bool popping = false;

    JUCE_DECLARE_NON_COPYABLE (ModeVisualizer)
};
