/*
 * Sets up a text button with its own look-and-feel, which fixes the font size whatever the
 * button's height.
 */
#include "ui/framework/widgets/BlueRoundedCornersButton.h"

#include "ui/framework/Typefaces.h"

juce::Font BlueRoundedCornersButton::ShareButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeBoldFont (19.0f);
}

BlueRoundedCornersButton::BlueRoundedCornersButton()
    : juce::TextButton (juce::String())
{
    setLookAndFeel (&lookAndFeel);
    setColour (juce::TextButton::buttonColourId, juce::Colour (blue));
    // LookAndFeel_V4 outlines text buttons in this colour.
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}

BlueRoundedCornersButton::~BlueRoundedCornersButton()
{
    // The look-and-feel is a member and is destroyed before the base button, which must not keep
    // pointing to it.
    setLookAndFeel (nullptr);
}
