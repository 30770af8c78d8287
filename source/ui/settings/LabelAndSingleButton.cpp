#include "ui/settings/LabelAndSingleButton.h"

#include "ui/settings/LabelAndSingleToggleButton.h"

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
    button.setLookAndFeel (nullptr);
}

void LabelAndSingleButton::resized()
{
    LabelAndSingleToggleButton::layOutLabelAndControl (getLocalBounds(), label, button);
}
