/*
 * Paints a text button as a filled shape with fully round ends and gives it its own colours and
 * font. Each button owns the look-and-feel that does this and attaches it to itself for its
 * lifetime.
 */
#include "ui/framework/widgets/SolvanePillButton.h"

#include "ui/framework/Typefaces.h"

SolvanePillButton::SolvanePillButtonLookAndFeel::SolvanePillButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff323232));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1dafe7));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
}

juce::Font SolvanePillButton::SolvanePillButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return makeRegularFont (0.5f * (float) buttonHeight);
}

void SolvanePillButton::SolvanePillButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                            const juce::Colour& colour, bool, bool)
{
    // The colour arrives already chosen by JUCE from the on or off colour; hover and press are
    // ignored here.
    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), (float) button.getHeight() / 2.0f);
}

SolvanePillButton::SolvanePillButton()
    : juce::TextButton (juce::String())
{
    setAlwaysOnTop (true);
    setLookAndFeel (&lookAndFeel);
}

SolvanePillButton::~SolvanePillButton()
{
    // The look-and-feel is a member and dies before the base button does, so it is detached first.
    setLookAndFeel (nullptr);
}
