/*
 * Builds a row tile and places its parts, each taking its slot from the width still free. The
 * constructor adds the image button to what the base sets up. The layout then takes the margins,
 * the image, a gap and the "more" button out of the area and leaves the name the rest.
 */
#include "ui/library/LibraryTileRow.h"

LibraryTileRow::LibraryTileRow (juce::ValueTree applicationTree, juce::ValueTree device, float nameFontHeight,
                                TreeAction onImage, TreeAction onMore)
    : LibraryTileBase (std::move (applicationTree), std::move (device), nameFontHeight, std::move (onMore))
{
    auto button = std::make_unique<ValueTreeImageButton> (
        sharedImageLookAndFeel<ValueTreeImageButton::RoundedRectangleImageButtonLnF> (imageCornerSize, imageFrameThickness));
    button->clickAction = std::move (onImage);
    addAndMakeVisible (*button);
    imageButton = std::move (button);
}

void LibraryTileRow::layoutTile (juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();

    // Both margins follow the width: a row 710 wide keeps 10 free on the right and 12 on the left.
    const auto rightMargin = juce::jmin (w, w / 71.0f);
    const auto leftMargin = juce::jmin (w - rightMargin, 1.2f * w / 71.0f);
    auto left = x + leftMargin;
    const auto right = x + w - rightMargin;

    const auto side = 0.84444f * h;
    // In a narrow row the slot shrinks while the button stays square, centred on its slot, so it
    // overhangs both ends instead of being squashed.
    const auto imageSlot = juce::jmin (right - left, side);
    imageButton->setBounds (juce::Rectangle<float> (left + (imageSlot - side) / 2.0f, y + (h - side) / 2.0f, side, side).toNearestInt());
    left += imageSlot;
    left += juce::jmin (right - left, 15.0f);

    const auto moreSide = 0.46666667f * h;
    const auto moreSlot = juce::jmax (0.0f, juce::jmin (right - left, moreSide));
    moreButton.setBounds (juce::Rectangle<float> (right - moreSlot + (moreSlot - moreSide) / 2.0f, y + (h - moreSide) / 2.0f,
                                                  moreSide, moreSide).toNearestInt());

    nameLabel.setBounds (juce::Rectangle<float> (left, y, juce::jmax (0.0f, right - moreSlot - left), h).toNearestInt());
}
