/*
 * Draws the text itself and tells the JUCE base where the picture goes. The two areas are worked
 * out separately, so a change to one must be checked against the other.
 */
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"

#include "ui/framework/Typefaces.h"

TextButtonWithDrawableOnRight::TextButtonWithDrawableOnRight (const char* name, juce::Justification justification)
    : juce::DrawableButton (name, juce::DrawableButton::ImageAboveTextLabel),
      textJustification (justification)
{
}

juce::Rectangle<float> TextButtonWithDrawableOnRight::getImageBounds() const
{
    auto area = getLocalBounds();
    area.removeFromRight (juce::jmin (area.getWidth(), 16));
    // At a width of 200 the slot runs from 164 to 184, while text with the default indent ends at
    // 155.
    auto slot = area.removeFromRight (juce::jmin (area.getWidth(), 20));
    return slot.reduced (getEdgeIndent()).toFloat();   // reduced never goes below 0 wide or high
}

juce::Font TextButtonWithDrawableOnRight::textFont()
{
    return makeRegularFont (19.0f);
}

void TextButtonWithDrawableOnRight::paintButton (juce::Graphics& g, bool, bool)
{
    g.setFont (textFont());
    g.setColour (isEnabled() ? textColour : textColour.withAlpha ((juce::uint8) 0x66));
    g.drawFittedText (getButtonText(), textIndent, 0, getWidth() - pictureRoom, getHeight(), textJustification, 1);

    if (drawUnderline)
    {
        g.setColour (juce::Colour (0xff414141));
        // The line is centred on the bottom edge, so only its upper 2 pixels fall inside the
        // button.
        g.drawLine (0.0f, (float) getHeight(), (float) getWidth(), (float) getHeight(), 4.0f);
    }
}
