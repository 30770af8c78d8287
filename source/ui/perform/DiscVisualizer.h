#pragma once

#include "content/GesturePad.h"
#include "device/KiruMode.h"
#include "ui/perform/CircleVisualizer.h"

#include <array>
#include <functional>

/**
    The visualizer the perform page shows: every shown pad is a soft disc in the mode's fillColor,
    placed, sized and shaded from the pad's velocity and radiate by a shape chosen from the mode's
    name (the part's plural name; any other name draws nothing). Bass shows only the latest held
    pad. For the drums every bump becomes a ripple ring in the mode's color, drawn under the discs.

    Each bump is used once: checkBump writes 0 back (with notification), so the spring pop of the
    base never runs here.

    Ripple animations run on the animator of the nearest VisualizerComponent above (ids 10000 +
    slot); their callbacks hold a safe pointer, so a visualizer replaced while one runs is not
    touched.
*/
class DiscVisualizer : public CircleVisualizer
{
public:
    /** What a disc shape is given and fills in: the disc's centre, radius and gradient. */
    struct DiscInfo
    {
        DiscInfo (juce::Rectangle<float> squareBounds, int index, juce::ValueTree padTree)
            : bounds (squareBounds), padIndex (index), pad (std::move (padTree))
        {
            gradient.isRadial = true;
        }

        juce::Rectangle<float> bounds;      // the centred square of side S
        int padIndex = 0;
        Gesture::Pad pad;
        juce::Point<float> centre;
        float radius = 0.0f;
        juce::ColourGradient gradient;
    };

    /** A disc shape: fills in centre, radius and gradient from the pad and the mode's fill colour. */
    using ShapeFunction = void (*) (DiscInfo& info, juce::Colour fill);

    /** One play mode's look. */
    struct Style
    {
        KiruMode::ModeId mode;
        bool monophonic;
        ShapeFunction shape;
        bool ripples;
    };

    static const std::array<Style, 4>& getStyles();

    static void leadDisc (DiscInfo&, juce::Colour);
    static void bassDisc (DiscInfo&, juce::Colour);
    static void chordDisc (DiscInfo&, juce::Colour);
    static void drumDisc (DiscInfo&, juce::Colour);

    struct Ripple
    {
        bool active = false;
        float outerRadius = 1.0f;
        float innerRadius = 1.0f;
    };

    static constexpr int numRipples = 10;
    static constexpr int rippleIdBase = 10000;

    explicit DiscVisualizer (juce::ValueTree modeTree);

    void drawPadShape (juce::Graphics& g, int padIndex, juce::ValueTree pad) override;
    void drawOutlines (juce::Graphics& g) override;
    void checkBump() override;

    /** The drums' bump: a ring growing from 50 px to half the diagonal in (1 - b) x 20 + 5 frames. */
    void startRipple (float bump);
    void drawRipples (juce::Graphics& g);

    /** The frames a ripple of this bump lasts. */
    static int rippleFrames (float bump) noexcept       { return (int) ((1.0f - bump) * 20.0f + 5.0f); }

    const Ripple& getRipple (int slot) const            { return ripples[(size_t) slot]; }
    int getNumActiveRipples() const noexcept            { return activeRipples; }

    /** What the mode's shape makes of a pad, without drawing it. */
    struct Disc
    {
        juce::Point<float> centre;
        float radius = 0.0f;
        juce::ColourGradient gradient;
    };

    Disc shapePad (int padIndex, juce::ValueTree pad) const;

    std::function<void (DiscInfo&)> shapeDisc = [] (DiscInfo&) {};
    std::function<void (float)> onBump = [] (float) {};
    std::function<void (juce::Graphics&)> drawOverlay = [] (juce::Graphics&) {};

private:
    std::array<Ripple, numRipples> ripples {};
    int activeRipples = 0;
};
