/*
 * Paints the picture first and the ellipse after it, so the ellipse lies on top and a fully opaque
 * colour hides what it covers.
 */
#include "ui/library/DrawableInEllipse.h"

DrawableInEllipse::DrawableInEllipse (std::unique_ptr<juce::Drawable> picture, juce::Colour ellipseColour)
    : drawable (std::move (picture)), colour (ellipseColour)
{
}

void DrawableInEllipse::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (drawable != nullptr)
        drawable->drawWithin (g, bounds.withSizeKeepingCentre (drawableSide, drawableSide), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (colour);
    g.fillEllipse (bounds);
}
