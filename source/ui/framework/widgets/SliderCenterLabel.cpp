#include "ui/framework/widgets/SliderCenterLabel.h"

#include <cmath>

SliderCenterLabel::SliderCenterLabel (juce::ValueTree deviceTree)
{
    deviceProperties.attachExisting (deviceTree);

    valueLabel.setLookAndFeel (&valueLookAndFeel);
    valueLabel.setJustificationType (juce::Justification::bottomRight);
    percentLabel.setLookAndFeel (&percentLookAndFeel);
    percentLabel.setText ("%", juce::dontSendNotification);
    percentLabel.setColour (juce::Label::textColourId, juce::Colour (0x78ffffff));
    percentLabel.setJustificationType (juce::Justification::bottomLeft);
    // No side borders: the label's default ones leave its narrow column no room for the sign.
    // The bottom one sets the sign on the value's baseline.
    percentLabel.setBorderSize ({ 0, 0, 13, 0 });

    addAndMakeVisible (valueLabel);
    addAndMakeVisible (percentLabel);
}

SliderCenterLabel::~SliderCenterLabel()
{
    valueLabel.setLookAndFeel (nullptr);
    percentLabel.setLookAndFeel (nullptr);
}

juce::String SliderCenterLabel::percentageText (double value, juce::Range<double> range)
{
    const auto largerEnd = juce::jmax (range.getStart(), range.getEnd());

    // A 0..0 range has no scale: show 0 rather than divide by zero.
    if (largerEnd == 0.0)
        return "0";

    return juce::String ((int) std::trunc (value * 100.0 / largerEnd));
}

void SliderCenterLabel::sliderValueChanged (juce::Slider* slider)
{
    if (slider != nullptr)
        valueLabel.setText (percentageText (slider->getValue(), slider->getRange()), juce::dontSendNotification);
}

void SliderCenterLabel::resized()
{
    auto area = getLocalBounds();
    area.removeFromRight (12);
    percentLabel.setBounds (area.removeFromRight (12));
    area.removeFromLeft (12);
    valueLabel.setBounds (area);
}
