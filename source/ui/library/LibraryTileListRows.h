#pragma once

#include "ui/library/LibraryTileListBase.h"

/** Tiles as full-width rows, 60 high with 5 between them. */
class LibraryTileListRows : public LibraryTileListBase
{
public:
    using LibraryTileListBase::LibraryTileListBase;

    float getContentHeight() const override;
    juce::Rectangle<int> getCellBounds (int index) const override;

    static constexpr int rowHeight = 60, rowGap = 5;
};
