/*
 * Paints the same grey rounded box whatever the button's toggle, hover or press state. JUCE calls
 * one or the other drawing method depending on the button's style, so drawDrawableButton() passes
 * on to drawButtonBackground() to give both paths the box.
 */
#include "ui/framework/widgets/PlusMinusButton.h"

void PlusMinusButton::PlusMinusLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    g.setColour (juce::Colour (0xff555555));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 8.0f);
}

void PlusMinusButton::PlusMinusLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    drawButtonBackground (g, button, juce::Colour(), false, false);
    drawDrawableButtonText (g, button);
}

PlusMinusButton::PlusMinusButton (const juce::String& name, std::unique_ptr<juce::Drawable> picture,
                                  juce::DrawableButton::ButtonStyle buttonStyle)
    : juce::DrawableButton (name, buttonStyle)
{
    setLookAndFeel (&lookAndFeel);
    setEdgeIndent (15);

    // The base class copies the picture, so it may be freed when the constructor returns.
    if (picture != nullptr)
        setImages (picture.get());
}

PlusMinusButton::~PlusMinusButton()
{
    setLookAndFeel (nullptr);
}
