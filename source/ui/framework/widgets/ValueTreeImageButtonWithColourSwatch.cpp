#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"

#include "ui/framework/Pictures.h"

namespace
{
    constexpr float glyphSize = 15.0f;
    constexpr float glyphInset = 6.0f;
    constexpr float swatchHeight = 4.0f;
}

ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF::RoundedRectangleImageButtonWithColourSwatchLnF()
    : folderGlyph (Pictures::createDrawable (Pictures::folderGlyph)),
      deviceGlyph (Pictures::createDrawable (Pictures::deviceGlyph))
{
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

    if (tile == nullptr)
        return;

    const auto area = juce::Rectangle<int> (x, y, w, h).toFloat().reduced (lineThickness);
    g.setColour (tile->swatchColour);
    g.fillRect (area.withTop (area.getBottom() - swatchHeight));

    auto glyphX = area.getX() + glyphInset;
    const auto glyphY = area.getBottom() - swatchHeight - glyphInset - glyphSize;

    const auto drawGlyph = [&] (juce::Drawable* glyph)
    {
        if (glyph != nullptr)
            glyph->drawWithin (g, { glyphX, glyphY, glyphSize, glyphSize }, juce::RectanglePlacement::centred, 1.0f);

        glyphX += glyphSize + 4.0f;
    };

    if (tile->showFolderGlyph)
        drawGlyph (folderGlyph.get());

    if (tile->showDeviceGlyph)
        drawGlyph (deviceGlyph.get());
}

ValueTreeImageButtonWithColourSwatch::ValueTreeImageButtonWithColourSwatch()
{
    setLookAndFeel (&swatchLookAndFeel);
    setBufferedToImage (false);
}

ValueTreeImageButtonWithColourSwatch::~ValueTreeImageButtonWithColourSwatch()
{
    setLookAndFeel (nullptr);
}
