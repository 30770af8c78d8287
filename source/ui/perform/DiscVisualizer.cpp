/*
 * Draws the pads of a mode as gradient-filled discs whose size, and in some styles place, follow
 * the velocity. The constructor picks a style by the mode's name; drawPadShape then has the
 * style's shape function fill in a DiscInfo and paints the result. Ripples run beside the pads:
 * checkBump consumes a bump, startRipple claims a free slot and hands an animation to the
 * animator, its callbacks update that slot, and drawOutlines paints the rings while some are
 * active.
 */
#include "ui/perform/DiscVisualizer.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/animation/Animator.h"

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Angle 0 points straight up and angles grow clockwise, as y runs downwards: around (100,
    // 100), a theta of pi / 2 and a rho of 50 give (150, 100).
    juce::Point<float> onRing (const juce::Rectangle<float>& bounds, float theta, float rho)
    {
        const auto c = bounds.getCentre();
        return { c.x + rho * std::sin (theta), c.y - rho * std::cos (theta) };
    }

    juce::ColourGradient radialTo (juce::Point<float> centre, float reach, juce::Colour inner, juce::Colour outer)
    {
        return juce::ColourGradient (inner, centre, outer, centre.translated (reach, 0.0f), true);
    }
}

//==================================================================================================
void DiscVisualizer::leadDisc (DiscInfo& info, juce::Colour fill)
{
    const auto w = info.bounds.getWidth();
    info.centre = info.bounds.getCentre();
    // For a square 300 wide the radius runs from 50 at velocity 0 to 100 at velocity 1.
    info.radius = w / 6.0f + info.pad.getVelocity() * w / 6.0f;
    // At a radiate of 1 the gradient ends at the disc's edge. At 0 it reaches twice as far, so the
    // edge gets only half the outer alpha, 102 of 204.
    info.gradient = radialTo (info.centre, (2.0f - info.pad.getRadiate()) * info.radius,
                              fill.withAlpha ((juce::uint8) 0), fill.withAlpha ((juce::uint8) 204));
}

void DiscVisualizer::bassDisc (DiscInfo& info, juce::Colour fill)
{
    const auto w = info.bounds.getWidth();
    info.centre = info.bounds.getCentre();
    // At full velocity the radius is w / 2, so the disc spans the whole square.
    info.radius = w / 3.0f + info.pad.getVelocity() * w / 6.0f;
    info.gradient = radialTo (info.centre, (2.0f - info.pad.getRadiate()) * info.radius,
                              fill.withAlpha ((juce::uint8) 0), fill);
}

void DiscVisualizer::chordDisc (DiscInfo& info, juce::Colour fill)
{
    const auto w = info.bounds.getWidth();
    const auto v = info.pad.getVelocity();
    // Pads sit 45 degrees apart with pad 0 at the top, and a harder strike moves the disc
    // outwards. With w = 300 and v = 0.5 the centre lies 100 from the middle and the radius is 15
    // + 15 = 30.
    info.centre = onRing (info.bounds, (float) info.padIndex * pi / 4.0f, w / 6.0f + v * w / 3.0f);
    info.radius = w / 20.0f + v * v * w / 5.0f;
    info.gradient = radialTo (info.centre, (1.0f + info.pad.getRadiate()) * info.radius,
                              fill.withAlpha ((juce::uint8) 51), fill);
}

void DiscVisualizer::drumDisc (DiscInfo& info, juce::Colour fill)
{
    const auto w = info.bounds.getWidth();
    const auto v = info.pad.getVelocity();
    // The extra pi / 8 turns the ring by 22.5 degrees, so no pad sits exactly at the top, right,
    // bottom or left.
    info.centre = onRing (info.bounds, (float) info.padIndex * pi / 4.0f + pi / 8.0f, w / 6.0f + v * w / 3.0f);
    info.radius = w / 20.0f + v * v * w / 5.0f;
    info.gradient = radialTo (info.centre, info.radius, fill.withAlpha ((juce::uint8) 51), fill);
}

const std::array<DiscVisualizer::Style, 4>& DiscVisualizer::getStyles()
{
    static constexpr std::array<Style, 4> styles { {
        { KiruMode::Drums,  false, &DiscVisualizer::drumDisc,  true  },
        { KiruMode::Bass,   true,  &DiscVisualizer::bassDisc,  false },
        { KiruMode::Chords, false, &DiscVisualizer::chordDisc, false },
        { KiruMode::Lead,   false, &DiscVisualizer::leadDisc,  false },
    } };

    return styles;
}

//==================================================================================================
DiscVisualizer::DiscVisualizer (juce::ValueTree modeTree)
    : CircleVisualizer (std::move (modeTree))
{
    const auto modeName = Gesture::Mode::getName();

    // The name is compared with the plural mode names once, here; a later change of name does not
    // change the style.
    for (const auto& style : getStyles())
    {
        if (modeName != KiruMode::getInfo (style.mode).pluralName)
            continue;

        monophonic = style.monophonic;
        // The fill colour is asked for at each call, so a disc follows later colour changes.
        shapeDisc = [this, shape = style.shape] (DiscInfo& info) { shape (info, getFillColor()); };

        if (style.ripples)
        {
            onBump = [this] (float b) { startRipple (b); };
            drawOverlay = [this] (juce::Graphics& g) { drawRipples (g); };
        }

        break;
    }
}

DiscVisualizer::Disc DiscVisualizer::shapePad (int padIndex, juce::ValueTree pad) const
{
    // The shape function writes the centre, radius and gradient into info; only these are handed
    // on.
    DiscInfo info (getCentredSquare(), padIndex, std::move (pad));
    shapeDisc (info);
    return { info.centre, info.radius, info.gradient };
}

void DiscVisualizer::drawPadShape (juce::Graphics& g, int padIndex, juce::ValueTree pad)
{
    const auto info = shapePad (padIndex, std::move (pad));

    // Nothing to fill, and a gradient of no extent has no direction.
    if (info.radius <= 0.0f || info.gradient.getNumColours() == 0)
        return;

    g.setGradientFill (info.gradient);
    g.fillEllipse (squareAround (info.centre, info.radius));
}

void DiscVisualizer::drawOutlines (juce::Graphics& g)
{
    if (activeRipples > 0)
        drawOverlay (g);
}

void DiscVisualizer::checkBump()
{
    const auto b = getBump();

    if (b <= 0.0f)
        return;

    // Cleared before the ripple starts, so one bump gives one ripple and a check set off by the
    // reset itself finds 0 and returns.
    setBump (0.0f);
    onBump (b);
}

//==================================================================================================
void DiscVisualizer::startRipple (float b)
{
    auto slot = std::find_if (ripples.begin(), ripples.end(), [] (const Ripple& r) { return ! r.active; });
    auto* animator = findAnimator();

    // With every slot busy, or no animator, the bump is dropped and no state has changed yet.
    if (slot == ripples.end() || animator == nullptr)
        return;

    const auto index = (int) std::distance (ripples.begin(), slot);
    // The distance from the centre to a corner, so the ring grows past the whole component: 300 by
    // 400 gives 250.
    const auto halfDiagonal = std::sqrt (std::pow ((float) getWidth() / 2.0f, 2.0f) + std::pow ((float) getHeight() / 2.0f, 2.0f));
    const auto frames = rippleFrames (b);

    std::vector<std::unique_ptr<AnimatedValue>> values;
    values.push_back (std::make_unique<Parametric> (Parametric::easeInQuad, 50.0f, halfDiagonal, frames));
    // Both radii get the same limits and duration, but a quintic ease-in lags behind a quadratic
    // one; that lag gives the ring its thickness.
    values.push_back (std::make_unique<Parametric> (Parametric::easeInQuintic, 50.0f, halfDiagonal, frames));
    auto animation = std::make_unique<Animation> (rippleIdBase + index, std::move (values));

    // The animator owns the animation, which may outlive this component; the callbacks then do
    // nothing.
    juce::Component::SafePointer<DiscVisualizer> safeThis (this);

    animation->onUpdate = [safeThis, index] (int, const Animation::Values& radii)
    {
        if (auto* self = safeThis.getComponent())
        {
            auto& ripple = self->ripples[(size_t) index];
            ripple.outerRadius = radii[0];
            ripple.innerRadius = radii[1];
            // Async updates are merged, so several ripples moving in one frame do not each cause
            // their own.
            self->triggerAsyncUpdate();
        }
    };

    animation->onComplete = [safeThis, index] (int)
    {
        if (auto* self = safeThis.getComponent())
        {
            self->ripples[(size_t) index].active = false;
            --self->activeRipples;
            self->triggerAsyncUpdate();
        }
    };

    // Flag and count change together, here and in onComplete; the count must match the active
    // slots, as drawOutlines relies on it.
    slot->active = true;
    ++activeRipples;
    animator->addAnimation (std::move (animation));
}

void DiscVisualizer::drawRipples (juce::Graphics& g)
{
    const auto c = getCentre();
    const auto colour = getColor();

    for (const auto& ripple : ripples)
    {
        // A ring of no outer radius has nothing to show, and its stops would divide by zero.
        if (! ripple.active || ripple.outerRadius <= 0.0f)
            continue;

        // Gradient positions are shares of the outer radius: radii of 100 and 56 put the stops at
        // 0.55 and 0.56. Inside them nothing shows; from there the colour fades in towards the
        // outer edge.
        const auto innerShare = (double) (ripple.innerRadius / ripple.outerRadius);
        juce::ColourGradient gradient (juce::Colours::transparentBlack, c, colour, c.translated (ripple.outerRadius, 0.0f), true);
        addClampedColourStop (gradient, innerShare - 0.01, juce::Colours::transparentBlack);
        addClampedColourStop (gradient, innerShare, colour.withAlpha ((juce::uint8) 0));

        g.setGradientFill (gradient);
        g.fillEllipse (squareAround (c, ripple.outerRadius));
    }
}
