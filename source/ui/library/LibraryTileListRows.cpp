#include "ui/library/LibraryTileListRows.h"

float LibraryTileListRows::getContentHeight() const
{
    return (float) (tiles.size() * (size_t) (rowHeight + rowGap));
}

void LibraryTileListRows::layoutTiles()
{
    auto area = getLocalBounds();

    for (auto* child : getChildren())
    {
        if (dynamic_cast<LibraryTileBase*> (child) == nullptr)
            continue;

        child->setBounds (area.removeFromTop (juce::jmin (rowHeight, area.getHeight())));
        area.removeFromTop (juce::jmin (rowGap, area.getHeight()));
    }
}
