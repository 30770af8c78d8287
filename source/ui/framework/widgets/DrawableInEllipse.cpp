/*
 * Draws the picture first and the disc after it, so that a translucent disc colour tints the
 * picture.
 */
#include "ui/framework/widgets/DrawableInEllipse.h"

DrawableInEllipse::DrawableInEllipse (std::unique_ptr<juce::Drawable> imageToUse, juce::Colour disc)
    : image (std::move (imageToUse)), discColour (disc)
{
}

void DrawableInEllipse::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The square does not shrink with the component: at 200 x 100 it starts at x 36.5, y -13.5.
    if (image != nullptr)
        image->drawWithin (g, { w / 2.0f - imageSize / 2.0f, h / 2.0f - imageSize / 2.0f, imageSize, imageSize },
                           juce::RectanglePlacement::centred, 1.0f);

    g.setColour (discColour);
    g.fillEllipse (0.0f, 0.0f, w, h);
}
