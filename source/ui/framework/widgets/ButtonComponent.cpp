/*
 * Paints a button's background through its current look-and-feel, looking up the colour afresh at
 * each paint.
 */
#include "ui/framework/widgets/ButtonComponent.h"

void ButtonComponent::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    getLookAndFeel().drawButtonBackground (g, *this, colour, highlighted, down);
}
