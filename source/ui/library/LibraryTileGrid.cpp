#include "ui/library/LibraryTileGrid.h"

#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"

LibraryTileGrid::LibraryTileGrid (juce::ValueTree applicationTree, juce::ValueTree device, float nameFontHeight,
                                  TreeAction onImage, TreeAction onMore)
    : LibraryTileBase (std::move (applicationTree), std::move (device), nameFontHeight, std::move (onMore))
{
    // The swatch look draws the button, so the rows' frame goes on it.
    auto button = std::make_unique<ValueTreeImageButtonWithColourSwatch> (
        sharedImageLookAndFeel<ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF> (
            imageCornerSize, imageFrameThickness));
    button->clickAction = std::move (onImage);
    addAndMakeVisible (*button);
    imageButton = std::move (button);
    moreButton.toFront (false);
}

ValueTreeImageButtonWithColourSwatch& LibraryTileGrid::getSwatchButton() noexcept
{
    return static_cast<ValueTreeImageButtonWithColourSwatch&> (*imageButton);
}

void LibraryTileGrid::layoutTile (juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();
    const auto imageHeight = juce::jmin (h, w);

    imageButton->setBounds (juce::Rectangle<float> (x, y, w, imageHeight).toNearestInt());

    // The glyph's slot is (139, 11, 12, 28) of the cell; the target is a square about it, 28 at
    // least in a smaller cell (a grid that fits its rows to a low view).
    const auto scaled = h * 28.0f / 205.0f;
    const auto side = juce::jmax (28.0f, scaled);
    const juce::Point<float> centre (w * 145.0f / 165.0f, h * 11.0f / 205.0f + scaled / 2.0f);
    moreButton.setBounds (juce::Rectangle<float> (side, side).withCentre (centre).toNearestInt());

    const auto inset = (float) juce::jmin (frameInset(), area.getWidth() / 2);
    nameLabel.setBounds (juce::Rectangle<float> (x + inset, y + imageHeight, w - 2.0f * inset, h - imageHeight).toNearestInt());
}

juce::Rectangle<int> LibraryTileGrid::getHighlightArea() const
{
    return getLocalBounds().reduced (juce::jmin (frameInset(), getWidth() / 2), 0);
}
