#pragma once

#include "ui/library/LibraryTileListBase.h"

/** Tiles as a grid of 165 x 205 cells, 5 between cells in a row, 15 from both edges; as many
    columns as fit (at least one), none at all in a list 170 wide or less. */
class LibraryTileListGrid : public LibraryTileListBase
{
public:
    using LibraryTileListBase::LibraryTileListBase;

    float getContentHeight() const override;
    juce::Rectangle<int> getCellBounds (int index) const override;

    /** Columns in a list of that width. */
    static int getNumColumns (int listWidth);

    static constexpr int cellWidth = 165, cellHeight = 205, cellGap = 5, sideInset = 15;
};
