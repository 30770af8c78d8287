#pragma once

#include "ui/library/LibraryTileBase.h"

/** A tile as a full-width row: the image on the left, the name, the "more" button on the right.
    Sizes follow the row's height (a 60-px row has a 51-px image and a 28-px "more" button). All
    rows' images share one look-and-feel (corner 6, frame 1.3). */
class LibraryTileRow : public LibraryTileBase
{
public:
    LibraryTileRow (juce::ValueTree applicationTree, juce::ValueTree deviceTree, float nameFontHeight,
                    TreeAction onImage, TreeAction onMore);

    void layoutTile (juce::Rectangle<int> area) override;
};
