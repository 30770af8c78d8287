/*
 * Animates a waiting indicator: each tick advances the angle and asks for a repaint, and paint()
 * turns a wedge by that angle and sizes it from the progress. The progress is atomic because
 * another thread may write it; writing it triggers no repaint, which is left to the next tick.
 */
#include "ui/framework/widgets/KiruWaitingAnimation.h"

#include "ui/framework/Pictures.h"

KiruWaitingAnimation::KiruWaitingAnimation()
    : picture (Pictures::createDrawable (Pictures::waitingRing))
{
    setInterceptsMouseClicks (false, false);
    ticks.start (tickIntervalMs);
}

KiruWaitingAnimation::~KiruWaitingAnimation()
{
    ticks.stop();
}

float KiruWaitingAnimation::wedgeAngle (float fraction) noexcept
{
    // The constant 0.1 keeps a sliver visible at zero progress; 0.5 gives about 3.19 radians and 1
    // gives a full turn.
    return 0.1f + fraction * 6.1831856f;
}

void KiruWaitingAnimation::step()
{
    angle += angleStep;

    // Goes back to exactly zero instead of keeping the remainder, so rounding errors do not build
    // up from turn to turn.
    if (angle > juce::MathConstants<float>::twoPi)
        angle = 0.0f;

    repaint();
}

void KiruWaitingAnimation::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // An opaque disc first, so that what lies under the overlay does not show between the wedge
    // and the picture.
    g.setColour (juce::Colours::black);
    g.fillEllipse (juce::Rectangle<float> (juce::jmin (w, h), juce::jmin (w, h)).withCentre ({ w / 2.0f, h / 2.0f }));

    {
        // The saved state confines the rotation to the wedge; without it the picture drawn
        // afterwards would turn too.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (angle, w / 2.0f, h / 2.0f));

        const auto side = juce::jmin (w, h);
        juce::Path wedge;
        wedge.addPieSegment (juce::Rectangle<float> (side, side).withCentre ({ w / 2.0f, h / 2.0f }),
                             0.0f, wedgeAngle (progress.load()), 0.0f);
        g.setColour (juce::Colour (wedgeColour));
        g.fillPath (wedge);
    }

    if (picture != nullptr)
    {
        const auto inset = 0.005f * h;
        picture->drawWithin (g, { inset, inset, juce::jmax (w - 2.0f * inset, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f) },
                             juce::RectanglePlacement::centred, 1.0f);
    }
}
