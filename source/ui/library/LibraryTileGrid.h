#pragma once

#include "ui/library/LibraryTileBase.h"

class ValueTreeImageButtonWithColourSwatch;

/** A tile as a grid cell: a square image with the colour swatch on top, the name below it and the
    "more" button over the image's top-right corner; scaled from a 165 x 205 cell. All grid tiles'
    images share one swatch look-and-feel (with the rows' frame); each button keeps its own colour
    and glyph flags. */
class LibraryTileGrid : public LibraryTileBase
{
public:
    LibraryTileGrid (juce::ValueTree applicationTree, juce::ValueTree deviceTree, float nameFontHeight,
                     TreeAction onImage, TreeAction onMore);

    void layoutTile (juce::Rectangle<int> area) override;

    ValueTreeImageButtonWithColourSwatch& getSwatchButton() noexcept;
};
