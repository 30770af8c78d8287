/*
 * Lays tiles out in rows and columns from two sizes, the height the parent shows and the list's
 * own width. The cell size is picked first and decides the number of columns; the content height
 * and the place of a tile are both derived from that same pair, so they agree. No size is kept
 * between calls, so a resized parent only has to make the list fit its content again.
 */
#include "ui/library/LibraryTileListGrid.h"

#include <cmath>

juce::Point<int> LibraryTileListGrid::getCellSize (int visibleHeight, int listWidth)
{
    if (visibleHeight <= 0)
        return { cellWidth, cellHeight };

    const auto columns = getNumColumns (listWidth);
    const auto sized = [visibleHeight] (int rows) -> juce::Point<int>
    {
        const auto height = juce::jmax (cellHeight / 2, visibleHeight / rows);
        return { juce::roundToInt (cellWidth * (double) height / cellHeight), height };
    };

    auto rows = juce::jmax (1, juce::roundToInt ((double) visibleHeight / cellHeight));

    // Cells scaled up can cost a column. At 500 high and 540 wide, two rows would give cells 201
    // wide and 2 columns where 165 gives 3, so a third row makes them 134 x 166. The height limit
    // of 102 ends the loop.
    while (getNumColumns (listWidth, sized (rows).x) < columns && sized (rows).y > cellHeight / 2)
        ++rows;

    return sized (rows);
}

int LibraryTileListGrid::getNumColumns (int listWidth, int cellWidthToUse)
{
    // No gap after the last column.
    return juce::jmax (1, (listWidth - 2 * sideInset + cellGap) / (cellWidthToUse + cellGap));
}

juce::Point<int> LibraryTileListGrid::getCellSize() const
{
    const auto* parent = getParentComponent();
    return getCellSize (parent != nullptr ? parent->getHeight() : 0, getWidth());
}

void LibraryTileListGrid::parentSizeChanged()
{
    // Sizing places the tiles too.
    fitToContent();
}

float LibraryTileListGrid::getContentHeight() const
{
    if (getWidth() <= cellWidth + cellGap)
        return 0.0f;

    const auto cell = getCellSize();
    const auto columns = getNumColumns (getWidth(), cell.x);
    // Rounded up: 7 tiles in 3 columns take 3 rows.
    const auto rows = (getNumTiles() + columns - 1) / columns;
    return (float) (rows * cell.y);
}

int LibraryTileListGrid::getRowLeft (juce::Point<int> cell, int columns) const
{
    const auto rowWidth = columns * (cell.x + cellGap) - cellGap;
    return juce::jmax (sideInset, (getWidth() - rowWidth) / 2);
}

juce::Rectangle<int> LibraryTileListGrid::getCellBounds (int index) const
{
    const auto cell = getCellSize();
    const auto columns = getNumColumns (getWidth(), cell.x);
    const auto column = index % columns, row = index / columns;
    const auto left = getRowLeft (cell, columns);
    // A lone column wider than the list is cut here, which keeps the right inset free.
    const auto room = juce::jmax (0, getWidth() - sideInset - left);

    // Rows cut off at the list's bottom while it is not yet sized (all of them in a list too
    // narrow for a cell, whose height is 0).
    const auto top = juce::jmin (row * cell.y, getHeight());
    return { left + column * (cell.x + cellGap), top,
             juce::jlimit (0, cell.x, room - column * (cell.x + cellGap)),
             juce::jlimit (0, cell.y, getHeight() - top) };
}
