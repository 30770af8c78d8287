#pragma once

#include "ui/library/LibraryTileBase.h"

class ValueTreeImageButtonWithColourSwatch;

/** A tile as a grid cell: a square image with the colour swatch on top, the name below it and the
    "more" button over the image's top-right corner; scaled from a 165 x 205 cell. */
class LibraryTileGrid : public LibraryTileBase
{
public:
    LibraryTileGrid (juce::ValueTree applicationTree, juce::ValueTree deviceTree, TreeAction onImage, TreeAction onMore);

    void layoutTile (juce::Rectangle<int> area) override;

    ValueTreeImageButtonWithColourSwatch& getSwatchButton() noexcept;
};
