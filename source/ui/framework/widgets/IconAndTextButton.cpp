/*
 * Places an icon above a label and paints it over the base class's button. resized() computes the
 * icon's area and paintButton() only reads it, so a replaced icon needs a repaint but no new
 * layout.
 */
#include "ui/framework/widgets/IconAndTextButton.h"

IconAndTextButton::IconAndTextButton()
{
    label.setJustificationType (juce::Justification::centredTop);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void IconAndTextButton::resized()
{
    const auto h = (float) getHeight();
    // At a height of 100 the split is 55, and the icon runs from y 13 to 47 (55 - 13 - 8 = 34 px
    // high).
    const auto split = 0.55f * h;

    // The icon sits 13 px below the top and ends 8 px above the label.
    iconArea = { 0.0f, 13.0f, (float) getWidth(), juce::jmax (juce::jmax (split - 13.0f, 0.0f) - 8.0f, 0.0f) };
    label.setBounds (0, juce::roundToInt (split), getWidth(), juce::roundToInt (h - split));
}

void IconAndTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    ButtonComponent::paintButton (g, highlighted, down);

    if (icon != nullptr)
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
}
