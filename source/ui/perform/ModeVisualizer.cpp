/*
 * Draws a gesture mode as a ring of lit segments and keeps the picture in step with the mode's
 * tree. A tree change triggers an async update, which takes a waiting bump through checkBump and
 * then requests the repaint. Painting uses the segments that resized last built, so the two share
 * one geometry. A bump starts a spring animation whose callbacks trigger the same update again;
 * the popping flag keeps that loop from starting a second pop.
 */
#include "ui/perform/ModeVisualizer.h"

#include "ui/framework/animation/Animator.h"
#include "ui/perform/VisualizerComponent.h"

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    /** The point at distance `length` from `from` towards `to`; `from` itself when they coincide. */
    juce::Point<float> towards (juce::Point<float> from, juce::Point<float> to, float length)
    {
        // The test keeps coinciding points from dividing by zero.
        const auto span = from.getDistanceFrom (to);
        return span > 0.0f ? from + (to - from) * (length / span) : from;
    }

    juce::AffineTransform turnAbout (float angle, juce::Point<float> centre)
    {
        return juce::AffineTransform::rotation (angle, centre.x, centre.y);
    }
}

ModeVisualizer::ModeVisualizer (juce::ValueTree modeTree)
    : Gesture::Mode (std::move (modeTree))
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setListening (true);
}

ModeVisualizer::~ModeVisualizer()
{
    // Listening ends first: a change arriving after the cancel could otherwise trigger a new
    // update on a component being destroyed.
    setListening (false);
    cancelPendingUpdate();
}

//==================================================================================================
float ModeVisualizer::getSide() const noexcept
{
    return (float) juce::jmin (getWidth(), getHeight());
}

juce::Point<float> ModeVisualizer::getCentre() const noexcept
{
    return { (float) getWidth() / 2.0f, (float) getHeight() / 2.0f };
}

juce::Point<float> ModeVisualizer::pointAt (float theta, float rho) const noexcept
{
    const auto c = getCentre();
    // Screen y grows downwards, hence the minus: theta 0 lies straight above the centre and theta
    // pi / 2 straight to its right.
    return { c.x + rho * std::sin (theta), c.y - rho * std::cos (theta) };
}

juce::Rectangle<float> ModeVisualizer::getCentredSquare() const noexcept
{
    const auto s = getSide();
    return { ((float) getWidth() - s) / 2.0f, ((float) getHeight() - s) / 2.0f, s, s };
}

juce::Rectangle<float> ModeVisualizer::squareAround (juce::Point<float> p, float halfSize) noexcept
{
    return { p.x - halfSize, p.y - halfSize, 2.0f * halfSize, 2.0f * halfSize };
}

float ModeVisualizer::spinAngle (float spin) noexcept
{
    // Maps spin 0 to 1 onto a quarter turn either way: 0 gives -pi / 2, 0.75 gives pi / 4 and 1
    // gives pi / 2.
    const auto turn = 2.0f * spin - 1.0f;
    return turn == 0.0f ? 0.0f : turn * pi / 2.0f;
}

//==================================================================================================
void ModeVisualizer::resized()
{
    // Cleared before the early return, so a component shrunk too far keeps no segments of its
    // former size.
    segments.clear();

    const auto s = getSide();
    outerRadius = juce::jmax (s - 40.0f, 0.0f) * 0.5f;

    // No ring to build: the gap angles would divide by zero.
    if (outerRadius <= 0.0f)
        return;

    const auto bigR = outerRadius;
    const auto smallR = 0.3f * bigR;
    const auto gap = s / 80.0f;
    // The same gap length divided by each radius, so that gaps are about equally wide at both
    // arcs. With S 200 the radii are 80 and 24 and the gap 2.5, giving angles of about 0.031 and
    // 0.104.
    const auto outerGap = gap / bigR, innerGap = gap / smallR;
    const auto corner = s / 16.0f;
    const auto c = getCentre();

    for (int i = 0; i < 8; ++i)
    {
        // Segment 0 straddles straight up, from -pi / 8 to pi / 8; the users of the path turn it
        // from there.
        const auto a0 = (float) i * pi / 4.0f - pi / 8.0f;
        const auto a1 = a0 + pi / 4.0f;
        juce::Path path;
        path.setUsingNonZeroWinding (true);

        // The arc stops four gap angles short of each edge: one is the gap itself, the other three
        // leave room for the rounded corner.
        path.addCentredArc (c.x, c.y, bigR, bigR, 0.0f, a0 + 4.0f * outerGap, a1 - 4.0f * outerGap, true);

        const auto u = pointAt (a1 - outerGap, bigR), v = pointAt (a1 - innerGap, smallR);
        const auto uCorner = towards (u, v, corner);
        // Both control points sit on the corner u, so the curve bends towards it without reaching
        // it and ends on the straight side.
        path.cubicTo (u, u, uCorner);
        path.lineTo (towards (v, u, corner));
        path.cubicTo (v, v, pointAt (a1 - 3.0f * innerGap, smallR));

        // Runs backwards, from a1 to a0, and continues the same sub-path, so that the outline
        // closes as one shape.
        path.addCentredArc (c.x, c.y, smallR, smallR, 0.0f, a1 - 3.0f * innerGap, a0 + 3.0f * innerGap, false);

        const auto x = pointAt (a0 + innerGap, smallR), t = pointAt (a0 + outerGap, bigR);
        path.cubicTo (x, x, towards (x, t, corner));
        path.lineTo (towards (t, x, corner));
        path.cubicTo (t, t, pointAt (a0 + 4.0f * outerGap, bigR));
        path.closeSubPath();

        segments.push_back (std::move (path));
    }
}

void ModeVisualizer::fillSegments (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    // After this turn segment 0 spans 0 to pi / 4, the same place drawPad gives pad 0.
    const auto turn = turnAbout (pi / 8.0f, getCentre());

    for (const auto& segment : segments)
        g.fillPath (segment, turn);
}

//==================================================================================================
void ModeVisualizer::paint (juce::Graphics& g)
{
    // Has to come first, because a transform added to the graphics context affects just what is
    // drawn after it.
    applyMotionTransform (g);
    drawOutlines (g);
    drawPads (g);
}

juce::AffineTransform ModeVisualizer::getMotionTransform() const
{
    const auto c = getCentre();
    // The floor of 0.2 keeps the ring from collapsing to a line: tilt 0.25 gives 0.75, while tilt
    // 0.9 gives 0.2 and not 0.1.
    const auto squash = juce::jmax (1.0f - getTilt(), 0.2f);

    // Squashing before turning makes the squashed axis turn along with the spin.
    return juce::AffineTransform::scale (1.0f, squash, c.x, c.y)
               .followedBy (turnAbout (spinAngle (getSpin()), c));
}

void ModeVisualizer::applyMotionTransform (juce::Graphics& g)
{
    g.addTransform (getMotionTransform());
}

void ModeVisualizer::drawOutlines (juce::Graphics& g)
{
    if (! popping)
        return;

    g.setColour (getColor().withAlpha ((juce::uint8) 102));
    const auto turn = turnAbout (pi / 8.0f, getCentre());
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    for (const auto& segment : segments)
        g.strokePath (segment, stroke, turn);
}

void ModeVisualizer::drawPads (juce::Graphics& g)
{
    const auto pads = getPads();

    for (int i = 0; i < pads.getNumChildren(); ++i)
        drawPad (g, i, pads.getChild (i));
}

juce::Point<float> ModeVisualizer::getPadLightPoint (int padIndex, const Gesture::Pad& pad) const
{
    const auto floor = getChannel() == 10 ? 0.75f : 0.3f;
    const auto reach = outerRadius * juce::jmax (pad.getRadiate(), floor);
    // Pad 0 without vibrato points at pi / 8, the middle of its turned segment; a vibrato of 1 or
    // -1 moves the light to the segment's edge.
    const auto theta = (float) padIndex * pi / 4.0f + pi / 8.0f + pad.getVibrato() * pi / 8.0f;
    return pointAt (theta, reach);
}

void ModeVisualizer::drawPad (juce::Graphics& g, int padIndex, juce::ValueTree padTree)
{
    const Gesture::Pad pad (padTree);

    if (pad.getVelocity() <= 0.0f || segments.empty())
        return;

    const auto c = getCentre();
    const auto lit = getPadLightPoint (padIndex, pad);

    const auto fill = getFillColor();
    // The clamp keeps the cast to 8 bits in range: pressure 1 gives alpha 102, and from 2.5
    // upwards it stays at 255.
    const auto edgeAlpha = juce::roundToInt (juce::jlimit (0.0f, 1.0f, 0.4f * pad.getPressure()) * 255.0f);
    // The gradient is radial about the light point and reaches its second colour at the ring's
    // centre. The floor in getPadLightPoint keeps those two points apart.
    g.setGradientFill (juce::ColourGradient (fill, lit, fill.withAlpha ((juce::uint8) edgeAlpha), c, true));
    g.fillPath (segments.front(), turnAbout ((float) padIndex * pi / 4.0f + pi / 8.0f, c));
}

//==================================================================================================
void ModeVisualizer::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    triggerAsyncUpdate();
}

void ModeVisualizer::handleAsyncUpdate()
{
    checkBump();
    frameRepaint.request();
}

void ModeVisualizer::checkBump()
{
    const auto b = getBump();

    if (b <= 0.0f)
        return;

    // Each bump is used once, and a pop runs to its end before another starts: the pop's own
    // updates would otherwise start pop after pop.
    setBump (0.0f);

    if (! popping)
        startPop (b);
}

void ModeVisualizer::startPop (float b)
{
    // Without an animator nothing would ever clear popping, so the method returns before setting
    // it; checkBump has already taken the bump by then.
    auto* animator = findAnimator();

    if (animator == nullptr)
        return;

    // The spring's numbers follow the bump: 0.5 gives a first value of 1.05 beside the 1 that
    // means normal size.
    auto animation = std::make_unique<Animation> (popAnimationId (getChannel()),
                                                  std::make_unique<Spring> (1.0f + 0.1f * b, 1.0f, 0.02f, 0.1f * b / 3.0f, 0.3f));
    // The animation is owned by the animator and not by this component, so the callbacks must cope
    // with the component having gone.
    juce::Component::SafePointer<ModeVisualizer> safeThis (this);

    animation->onUpdate = [safeThis] (int, const Animation::Values& values)
    {
        if (auto* self = safeThis.getComponent())
        {
            const auto c = self->getCentre();
            self->setTransform (juce::AffineTransform::scale (values[0], values[0], c.x, c.y));
            self->triggerAsyncUpdate();
        }
    };

    animation->onComplete = [safeThis] (int)
    {
        if (auto* self = safeThis.getComponent())
        {
            self->popping = false;
            // One more update after the flag is cleared, so that the repaint removes the outlines
            // drawn during the pop.
            self->triggerAsyncUpdate();
        }
    };

    popping = true;
    animator->addAnimation (std::move (animation));
}

Animator* ModeVisualizer::findAnimator() const
{
    if (auto* host = findParentComponentOfClass<VisualizerComponent>())
        return &host->getAnimator();

    return nullptr;
}
