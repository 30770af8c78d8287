/*
 * Paints a hairline at half the current height, which is 2.5 for a height of 5.
 */
#include "ui/framework/HorizontalLine.h"

void HorizontalLine::paint (juce::Graphics& g)
{
    const auto y = (float) getHeight() / 2.0f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
    g.drawLine (0.0f, y, (float) getWidth(), y, 1.0f);
}
