#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
    /**
        Compares a picture of the component, of the expected size (375 x 667 unless given), with the
        golden tests/golden/<folder>/<name>.png and writes the rendering to snapshotFolder for a
        person to look at. SOLVANE_UPDATE_GOLDENS=1 rewrites the golden instead of comparing
        (GoldenFiles.h).

        Machines differ a little in antialiasing and glyph rasterising, so a pixel counts as different
        only when a channel differs by more than 48, and up to 1.5 % of the pixels may differ; but
        no more than 24 of any 16 px square that have no match within 2 px in the other picture
        (compareWithGolden), which differences of rendering spread thinly along edges or a layout
        a pixel away never reach and a changed or missing text (a label, a version) always passes.
    */
    void checkAgainstGolden (const juce::String& folder, const juce::String& name, juce::Component& component,
                             const juce::File& snapshotFolder, juce::Point<int> expectedSize = { 375, 667 });

    /** The side of the squares in which checkAgainstGolden counts differing pixels, and how
        many of one square's may differ. */
    inline constexpr int goldenTile = 16;
    inline constexpr int goldenTilePixelsAllowed = 24;

    /** A differing pixel counts in its square only when neither picture has a match for it within
        this many pixels across and down in the other: a layout a pixel or two away is no change. */
    inline constexpr int goldenReach = 2;

    struct GoldenDifference
    {
        double share = 0.0;     // of the pixels that differ; 1 for images of different sizes
        int densestTile = 0;    // the most differing pixels in one goldenTile square
    };

    /** How a rendering differs from its golden, by checkAgainstGolden's rule of a pixel. */
    GoldenDifference compareWithGolden (const juce::Image& actual, const juce::Image& golden);
}
