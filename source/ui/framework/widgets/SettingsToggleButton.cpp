/*
 * Runs a two-state switch whose pending flag blocks clicks and dims the picture. Pending is set
 * either by a hold, which the ticker ends through endHold(), or by disabling, which lasts until
 * the switch is enabled again. The holding flag tells the two apart, and setHolding() reports its
 * changes.
 */
#include "ui/framework/widgets/SettingsToggleButton.h"

#include "ui/framework/Pictures.h"

SettingsToggleButton::SettingsToggleButton()
{
    images[0] = Pictures::createDrawable (Pictures::switchOff);
    images[1] = Pictures::createDrawable (Pictures::switchOn);
}

SettingsToggleButton::~SettingsToggleButton()
{
    ticks.stop();
}

void SettingsToggleButton::setState (bool on)
{
    isOn = on;
    repaint();
}

void SettingsToggleButton::setPendingFor (int milliseconds)
{
    pending = true;
    repaint();
    // A zero or negative time becomes 1 ms, so the hold is still ended by a tick.
    ticks.start (juce::jmax (milliseconds, 1));
    setHolding (true);
}

void SettingsToggleButton::setHolding (bool now)
{
    // Renewing a hold that is already running is not reported again.
    if (holding == now)
        return;

    holding = now;

    if (onHoldChanged)
        onHoldChanged();
}

void SettingsToggleButton::mouseUp (const juce::MouseEvent&)
{
    if (pending)
        return;

    isOn = ! isOn;

    // The state has flipped before the handler runs, so the handler may read getState() or put the
    // old state back with setState().
    if (onToggle)
        onToggle (isOn);

    repaint();
}

void SettingsToggleButton::endHold()
{
    pending = false;
    ticks.stop();
    repaint();
    setHolding (false);
}

void SettingsToggleButton::enablementChanged()
{
    pending = ! isEnabled();

    // Disabled, the switch waits for the device instead; enabled again, it takes clicks at once.
    // Either way a hold running ends here.
    ticks.stop();
    setHolding (false);
    repaint();
}

void SettingsToggleButton::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    // Turns what is drawn below by 180 degrees about the centre, so the picture appears upside
    // down compared with its source.
    g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, centre.x, centre.y));

    if (auto* image = images[showsOn() ? 1 : 0].get())
        image->drawWithin (g, { 1.0f, 0.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight(), 0) },
                           juce::RectanglePlacement::centred, pending ? pendingOpacity : 1.0f);
}
