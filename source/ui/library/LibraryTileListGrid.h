#pragma once

#include "ui/library/LibraryTileListBase.h"

/** Tiles as a grid of cells 5 apart in a row, at least 15 from both edges; as many columns as fit
    (at least one), centred across the list, none at all in a list 170 wide or less. A cell is
    165 x 205, scaled so that whole rows fill the height the list's parent shows (a viewport's
    view): the rows in view at the top end where a row ends, so that no tile shows its picture
    with its name cut off below. A list without a parent keeps 165 x 205. */
class LibraryTileListGrid : public LibraryTileListBase
{
public:
    using LibraryTileListBase::LibraryTileListBase;

    float getContentHeight() const override;
    juce::Rectangle<int> getCellBounds (int index) const override;
    /** A new height in view may change the cells' size: the list sizes itself again. */
    void parentSizeChanged() override;

    /** The cell's size for a view of that height over a list of that width: as many whole rows
        as are nearest to fitting at 205 each (one at least), sharing the height, the width scaled
        alike; one row more while the wider cells would leave fewer columns than 165-wide ones
        do. 165 x 205 for a height of 0 or less; never under half of that. */
    static juce::Point<int> getCellSize (int visibleHeight, int listWidth);
    /** Columns of cells of that width in a list of that width. */
    static int getNumColumns (int listWidth, int cellWidthToUse = cellWidth);

    static constexpr int cellWidth = 165, cellHeight = 205, cellGap = 5, sideInset = 15;

private:
    juce::Point<int> getCellSize() const;
    /** The left edge of the first column: the columns centred, 15 in at least. */
    int getRowLeft (juce::Point<int> cell, int columns) const;
};
