#include "ui/library/LibraryTileListGrid.h"

int LibraryTileListGrid::getNumColumns (int listWidth)
{
    return juce::jmax (1, (listWidth - 2 * sideInset) / (cellWidth + cellGap));
}

float LibraryTileListGrid::getContentHeight() const
{
    if (getWidth() <= cellWidth + cellGap)
        return 0.0f;

    const auto columns = getNumColumns (getWidth());
    const auto rows = (getNumTiles() + columns - 1) / columns;
    return (float) (rows * cellHeight);
}

juce::Rectangle<int> LibraryTileListGrid::getCellBounds (int index) const
{
    const auto columns = getNumColumns (getWidth());
    const auto column = index % columns, row = index / columns;
    const auto rowWidth = juce::jmax (0, getWidth() - 2 * sideInset);

    // Rows cut off at the list's bottom while it is not yet sized (all of them in a list too
    // narrow for a cell, whose height is 0).
    const auto top = juce::jmin (row * cellHeight, getHeight());
    return { sideInset + column * (cellWidth + cellGap), top,
             juce::jlimit (0, cellWidth, rowWidth - column * (cellWidth + cellGap)),
             juce::jlimit (0, cellHeight, getHeight() - top) };
}
