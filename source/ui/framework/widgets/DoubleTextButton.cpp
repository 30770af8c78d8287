/*
 * Splits the button's height between two labels, with 55 % for the top one, and lets clicks on
 * either label pass through to the button.
 */
#include "ui/framework/widgets/DoubleTextButton.h"

DoubleTextButton::DoubleTextButton()
    : ButtonComponent ("DoubleTextButton")
{
    topLabel.setJustificationType (juce::Justification::centredBottom);
    bottomLabel.setJustificationType (juce::Justification::centredTop);

    for (auto* label : { &topLabel, &bottomLabel })
    {
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
}

void DoubleTextButton::resized()
{
    const auto h = (float) getHeight();
    // At a height of 100 the top label is 55 px high and the bottom one takes the 45 px from y 55.
    const auto split = 0.55f * h;

    topLabel.setBounds (0, 0, getWidth(), juce::roundToInt (split));
    bottomLabel.setBounds (0, juce::roundToInt (split), getWidth(), juce::roundToInt (h - split));
}
