/*
 * Adds a coloured corner and up to two glyphs on top of the framed image that the base
 * look-and-feel draws. The look-and-feel holds the glyph drawings and the frame settings, while
 * the colour and the flags are read from the button at each paint. That is what allows one
 * look-and-feel to serve many buttons that look different.
 */
#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"

#include "ui/framework/Pictures.h"

namespace
{
    constexpr float glyphSlot = 15.0f;
    constexpr float glyphMargin = 4.0f;
}

ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF::RoundedRectangleImageButtonWithColourSwatchLnF()
    : folderGlyph (Pictures::createDrawable (Pictures::folderGlyph)),
      deviceGlyph (Pictures::createDrawable (Pictures::deviceGlyph))
{
    // The glyphs are recoloured once, here, from black to white. One that could not be created
    // stays null and is skipped when drawing.
    for (auto* glyph : { folderGlyph.get(), deviceGlyph.get() })
        if (glyph != nullptr)
            glyph->replaceColour (juce::Colours::black, juce::Colours::white);
}

void ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF::drawImageButton (
    juce::Graphics& g, juce::Image* image, int x, int y, int w, int h,
    const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    RoundedRectangleImageButtonLnF::drawImageButton (g, image, x, y, w, h, overlayColour, imageOpacity, button);

    auto* tile = dynamic_cast<ValueTreeImageButtonWithColourSwatch*> (&button);

    // Any other image button drawn with this look-and-feel gets just the framed image.
    if (tile == nullptr)
        return;

    // Drawn in the button's own coordinates, clipped to the image as it shows inside its black
    // frame (whose inner edge is 1.5 x its thickness in, rounded by the corner less that
    // thickness), so that the swatch reaches no further than the picture.
    const auto bounds = button.getLocalBounds().toFloat();
    const auto bw = bounds.getWidth(), bh = bounds.getHeight();
    {
        // The clip ends with this block, so the glyphs below are not cut by it.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path shown;
        // A frame thicker than the corner size would give a negative radius, so it stops at 0.
        shown.addRoundedRectangle (bounds.reduced (1.5f * lineThickness), juce::jmax (0.0f, cornerSize - lineThickness));
        g.reduceClipRegion (shown);
        g.setColour (tile->swatchColour);
        // In a 100 x 100 button the ellipse spans x -60 to 60 and y 75 to 175. What shows starts
        // at y 75 on the left edge and falls to the bottom edge at about x 52, before clipping.
        g.fillEllipse (bounds.getX() - 0.6f * bw, bounds.getY() + 0.75f * bh, 1.2f * bw, bh);
    }

    // Slots are fixed: a device glyph shown alone still sits in the second one.
    const auto [padSlot, deviceSlot] = getGlyphSlots (bounds);

    const auto drawGlyph = [&] (juce::Drawable* glyph, juce::Rectangle<float> slot)
    {
        if (glyph != nullptr && ! slot.isEmpty())
            glyph->drawWithin (g, slot, juce::RectanglePlacement::centred, 1.0f);
    };

    if (tile->showFolderGlyph)
        drawGlyph (folderGlyph.get(), padSlot);

    if (tile->showDeviceGlyph)
        drawGlyph (deviceGlyph.get(), deviceSlot);
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>>
ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF::getGlyphSlots (juce::Rectangle<float> bounds)
{
    auto row = bounds;
    // For 100 x 100, 4 come off the bottom and the row is y 81 to 96; the slots are x 4 to 19 and
    // 23 to 38. At a width of 30 the second slot keeps only 7, and at 20 it is empty.
    row.removeFromBottom (juce::jmin (row.getHeight(), glyphMargin));
    row = row.removeFromBottom (juce::jmin (row.getHeight(), glyphSlot));
    row.removeFromLeft (juce::jmin (row.getWidth(), glyphMargin));
    const auto first = row.removeFromLeft (juce::jmin (row.getWidth(), glyphSlot));
    row.removeFromLeft (juce::jmin (row.getWidth(), glyphMargin));
    const auto second = row.removeFromLeft (juce::jmin (row.getWidth(), glyphSlot));
    return { first, second };
}

ValueTreeImageButtonWithColourSwatch::ValueTreeImageButtonWithColourSwatch()
    : ValueTreeImageButtonWithColourSwatch (nullptr)
{
}

ValueTreeImageButtonWithColourSwatch::ValueTreeImageButtonWithColourSwatch (
    std::shared_ptr<RoundedRectangleImageButtonWithColourSwatchLnF> sharedLookAndFeel)
    : ValueTreeImageButton (sharedLookAndFeel != nullptr ? std::move (sharedLookAndFeel)
                                                   : std::make_shared<RoundedRectangleImageButtonWithColourSwatchLnF>()),
      // The base draws with what it was given, which is a swatch look-and-feel.
      swatchLookAndFeel (static_cast<RoundedRectangleImageButtonWithColourSwatchLnF&> (getRoundedLookAndFeel()))
{
    setBufferedToImage (false);
}

ValueTreeImageButtonWithColourSwatch::~ValueTreeImageButtonWithColourSwatch()
{
    // The base part still holds the look-and-feel here, so it is detached while alive.
    setLookAndFeel (nullptr);
}
