/*
 * Lets a button bound to a value tree draw its image under a black frame, through a look-and-feel
 * it may share. The button holds a shared pointer to that object, so it lives as long as its last
 * holder.
 */
#include "ui/framework/widgets/ValueTreeImageButton.h"

void ValueTreeImageButton::RoundedRectangleImageButtonLnF::setCornerSizeAndLineThickness (float newCornerSize, float newLineThickness)
{
    // Only stores the values; buttons already on screen show them at their next paint.
    cornerSize = newCornerSize;
    lineThickness = newLineThickness;
}

void ValueTreeImageButton::RoundedRectangleImageButtonLnF::drawImageButton (juce::Graphics& g, juce::Image* image,
                                                                            int x, int y, int w, int h,
                                                                            const juce::Colour& overlayColour,
                                                                            float imageOpacity, juce::ImageButton& button)
{
    // The image as the plain look draws it, then a black frame that rounds its corners.
    juce::LookAndFeel_V2::drawImageButton (g, image, x, y, w, h, overlayColour, imageOpacity, button);

    const auto t = lineThickness;
    g.setColour (juce::Colours::black);
    // The stroke is 2t wide and centred t/2 inside the edge, so with t = 4 it covers from 2
    // outside to 6 inside.
    g.drawRoundedRectangle ((float) x + t / 2.0f, (float) y + t / 2.0f,
                            juce::jmax ((float) w - t, 0.0f), juce::jmax ((float) h - t, 0.0f), cornerSize, 2.0f * t);
    // A square border of width t blackens the outer edge, where the rounded stroke leaves the
    // corners.
    g.drawRect (juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h), t);
}

ValueTreeImageButton::ValueTreeImageButton()
    : ValueTreeImageButton (nullptr)
{
}

// The reference is bound to the held object, so the pointer must stay declared before it.
ValueTreeImageButton::ValueTreeImageButton (std::shared_ptr<RoundedRectangleImageButtonLnF> sharedLookAndFeel)
    : ValueTreeButton (static_cast<juce::Button&> (*this)),
      heldLookAndFeel (sharedLookAndFeel != nullptr ? std::move (sharedLookAndFeel) : std::make_shared<RoundedRectangleImageButtonLnF>()),
      roundedLookAndFeel (*heldLookAndFeel)
{
    setLookAndFeel (&roundedLookAndFeel);
}

ValueTreeImageButton::~ValueTreeImageButton()
{
    // Detached before the pointer is released, which may destroy the look-and-feel.
    setLookAndFeel (nullptr);
}

void setUpImageButton (juce::ImageButton& button, const juce::Image& image)
{
    // The last argument, an alpha threshold of 0, makes transparent parts of the image clickable
    // too.
    button.setImages (false, true, true,
                      image, 1.0f, juce::Colours::transparentBlack,
                      image, 1.0f, juce::Colour (0x33ffffff),
                      image, 1.0f, juce::Colour (0x33000000),
                      0.0f);
}
