#include "ui/settings/LabelAndSingleToggleButton.h"

#include <algorithm>

LabelAndSingleToggleButton::LabelAndSingleToggleButton (const juce::String& labelText)
    : label (labelText, juce::Justification::centredLeft, 19.0f)
{
    addAndMakeVisible (label);
    addAndMakeVisible (toggle);
}

LabelAndSingleToggleButton::~LabelAndSingleToggleButton()
{
    toggle.setLookAndFeel (nullptr);
}

void LabelAndSingleToggleButton::layOutLabelAndControl (juce::Rectangle<int> bounds, juce::Component& label, juce::Component& control,
                                                        int controlWidth)
{
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto s = std::min (w, controlWidth);
    control.setBounds (juce::roundToInt (w - s + (s - controlWidth) / 2.0), juce::roundToInt ((h - 30) / 2.0), controlWidth, 30);
    label.setBounds (0, 0, w - s, h);
}

void LabelAndSingleToggleButton::resized()
{
    layOutLabelAndControl (getLocalBounds(), label, toggle);
}
