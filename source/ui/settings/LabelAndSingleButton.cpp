/*
 * Pairs a label with a text button whose width follows its text, and leaves the placing of both to
 * the layout function of LabelAndSingleToggleButton, so the two kinds of row line up.
 */
#include "ui/settings/LabelAndSingleButton.h"

#include "ui/settings/LabelAndSingleToggleButton.h"

#include <algorithm>
#include <cmath>

void LabelAndSingleButton::SingleButtonRowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                             const juce::Colour&, bool, bool down)
{
    g.setColour (juce::Colour (down ? downColour : upColour));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 5.0f);
}

LabelAndSingleButton::LabelAndSingleButton (const juce::String& labelText, const juce::String& buttonText)
    : label (labelText, juce::Justification::centredLeft, 19.0f)
{
    button.setButtonText (buttonText);
    button.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (label);
    addAndMakeVisible (button);
}

LabelAndSingleButton::~LabelAndSingleButton()
{
    // lookAndFeel is destroyed before button, being declared after it, so the button must drop its
    // pointer first.
    button.setLookAndFeel (nullptr);
}

int LabelAndSingleButton::getButtonWidth()
{
    const auto text = lookAndFeel.getTextButtonFont (button, 30).getStringWidthFloat (button.getButtonText());
    // A text 24.3 wide gives 25 + 20 = 45 and so the minimum of 50; one 41.2 wide gives 62.
    return std::max (50, (int) std::ceil (text) + 2 * 10);
}

void LabelAndSingleButton::resized()
{
    LabelAndSingleToggleButton::layOutLabelAndControl (getLocalBounds(), label, button, getButtonWidth());
}
