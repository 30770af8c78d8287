/*
 * Splits a row between two labels and turns a mouse release on it into a call of onClick.
 */
#include "ui/settings/TwoLabelRow.h"

TwoLabelRow::TwoLabelRow (const juce::String& nameText)
    : nameLabel (nameText, juce::Justification::centredLeft, 19.0f),
      valueLabel ({}, juce::Justification::centredRight, 19.0f)
{
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0x78ffffff));

    for (auto* label : { &nameLabel, &valueLabel })
    {
        // The labels let the mouse through, so that a click on the text reaches the row's own
        // mouseUp.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
}

TwoLabelRow::~TwoLabelRow() = default;

void TwoLabelRow::resized()
{
    // The value label takes the odd pixel: a width of 101 is split into 50 and 51.
    const auto half = getWidth() / 2;
    nameLabel.setBounds (0, 0, half, getHeight());
    valueLabel.setBounds (half, 0, getWidth() - half, getHeight());
}

void TwoLabelRow::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
