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
    const auto rows = ((int) tiles.size() + columns - 1) / columns;
    return (float) (rows * cellHeight);
}

void LibraryTileListGrid::layoutTiles()
{
    auto rest = getLocalBounds();
    auto row = rest.removeFromTop (juce::jmin (rest.getHeight(), cellHeight)).reduced (sideInset, 0);

    for (auto* child : getChildren())
    {
        if (dynamic_cast<LibraryTileBase*> (child) == nullptr)
            continue;

        child->setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), cellWidth)));
        row.removeFromLeft (juce::jmin (cellGap, row.getWidth()));

        if (row.getWidth() < cellWidth + cellGap)
            row = rest.removeFromTop (juce::jmin (rest.getHeight(), cellHeight)).reduced (sideInset, 0);
    }
}
