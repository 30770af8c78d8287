#include "ui/library/LibraryTileListRows.h"

float LibraryTileListRows::getContentHeight() const
{
    return (float) ((size_t) getNumTiles() * (size_t) (rowHeight + rowGap));
}

juce::Rectangle<int> LibraryTileListRows::getCellBounds (int index) const
{
    // Rows stacked from the top, cut off at the list's bottom while it is not yet sized.
    const auto top = juce::jmin (index * (rowHeight + rowGap), getHeight());
    return { 0, top, getWidth(), juce::jlimit (0, rowHeight, getHeight() - top) };
}
