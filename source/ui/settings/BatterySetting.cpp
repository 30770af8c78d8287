/*
 * Draws a settings row with a name at the left, then a percent figure and a charge icon at the
 * right. Both setters store their value and go through showCharge, which renews the figure, the
 * icon title and the drawable together so that they agree. The icon is not a child component:
 * resized works out its box and paint draws into it.
 */
#include "ui/settings/BatterySetting.h"

#include "ui/framework/Pictures.h"

#include <algorithm>

BatterySetting::BatterySetting()
    : nameLabel ("Battery", juce::Justification::centredLeft, 19.0f),
      percentLabel ("%", juce::Justification::centredRight, 19.0f)
{
    percentLabel.setColour (juce::Label::textColourId, juce::Colour (0x78ffffff));
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (percentLabel);
}

BatterySetting::~BatterySetting() = default;

const char* BatterySetting::iconTitleFor (int percent)
{
    return percent >= 80 ? "Glyphs/BatteryFull" : percent > 30 ? "Glyphs/BatteryMid" : "Glyphs/BatteryLow";
}

void BatterySetting::setChargePercent (int percent)
{
    chargePercent = percent;
    showCharge();
}

void BatterySetting::setDevicePresent (bool present)
{
    if (present == devicePresent)
        return;

    devicePresent = present;
    showCharge();
}

void BatterySetting::showCharge()
{
    percentLabel.setText (devicePresent ? juce::String (chargePercent) + "%" : juce::String(), juce::dontSendNotification);
    iconTitle = devicePresent ? iconTitleFor (chargePercent) : "";
    icon = devicePresent ? Pictures::createDrawable (iconTitle) : nullptr;
    repaint();
}

void BatterySetting::paint (juce::Graphics& g)
{
    if (icon != nullptr)
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
}

void BatterySetting::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto s = std::min (w, 10);
    // The box keeps its full size and is centred on the slot s. At 300 by 45 it starts at (290,
    // 10); at a width of 6 it starts at -2.
    iconArea = { (float) juce::roundToInt (w - s + (s - 10) / 2.0), (float) juce::roundToInt ((h - 25) / 2.0), 10.0f, 25.0f };

    const auto rest = w - s;
    const auto gap = std::min (rest, 5);
    // The figure gives way before the gap does, and the name takes what is left: a width of 300
    // leaves 235 for the name.
    const auto percentWidth = std::min (rest - gap, 50);
    percentLabel.setBounds (rest - gap - percentWidth, 0, percentWidth, h);
    nameLabel.setBounds (0, 0, rest - gap - percentWidth, h);
}
