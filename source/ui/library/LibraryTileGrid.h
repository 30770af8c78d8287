#pragma once

#include "ui/library/LibraryTileBase.h"

class ValueTreeImageButtonWithColourSwatch;

/** A tile as a grid cell: a square image with the colour swatch on top, the name below it and the
    "more" button over the image's top-right corner; scaled from a 165 x 205 cell. All grid tiles'
    images share one swatch look-and-feel (with the rows' frame); each button keeps its own colour
    and glyph flags.

    The image's frame is black over its outer 2 px, so the name and the highlight keep 2 px in
    from either side, under the image as it shows; the "more" target is a square about its glyph
    (28 x 28 in a 165 x 205 cell, never smaller), which keeps its place and size. */
class LibraryTileGrid : public LibraryTileBase
{
public:
    LibraryTileGrid (juce::ValueTree applicationTree, juce::ValueTree deviceTree, float nameFontHeight,
                     TreeAction onImage, TreeAction onMore);

    void layoutTile (juce::Rectangle<int> area) override;
    juce::Rectangle<int> getHighlightArea() const override;

    /** How far in from either side the image shows inside its black frame. */
    static int frameInset()     { return juce::roundToInt (1.5f * imageFrameThickness); }

    ValueTreeImageButtonWithColourSwatch& getSwatchButton() noexcept;
};
