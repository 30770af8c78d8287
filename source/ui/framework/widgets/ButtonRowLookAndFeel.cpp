/*
 * Draws buttons whose toggle state alone picks the background and font; the colour, highlight and
 * press arguments are ignored. Drawable buttons go through the same background code as text
 * buttons.
 */
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

#include "ui/framework/Typefaces.h"

void ButtonRowLookAndFeel::drawDivider (juce::Graphics& g, juce::Button& button, juce::Rectangle<float>& area)
{
    if (! button.isConnectedOnLeft())
        return;

    // Changes the caller's rectangle too. In an area 40 high from 0, a length of 16 puts the line
    // from 12 to 28.
    area = area.withSizeKeepingCentre (area.getWidth(), dividerLength);
    g.setColour (juce::Colour (dividerColour));
    g.drawLine (area.getX(), area.getY(), area.getX(), area.getBottom(), 1.0f);
}

void ButtonRowLookAndFeel::drawDrawableButtonBackground (juce::Graphics& g, juce::Button& button)
{
    drawButtonBackground (g, button, juce::Colour(), false, false);
}

juce::Rectangle<int> ButtonRowLookAndFeel::getDrawableButtonTextArea (juce::Button& button, int textHeight)
{
    // Leaves 2 px at each side and 7 below: a height of 60 with text 14 high puts the top at 39.
    return { 2, button.getHeight() - textHeight - 7, button.getWidth() - 4, textHeight };
}

void ButtonRowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    auto area = button.getLocalBounds().toFloat();

    if (button.getToggleState())
    {
        g.setColour (juce::Colour (selectedColour));
        g.fillRoundedRectangle (area, 5.0f);
    }
    else
    {
        drawDivider (g, button, area);
    }
}

juce::Font ButtonRowLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return button.getToggleState() ? makeBoldFont (20.0f) : makeRegularFont (18.0f);
}
