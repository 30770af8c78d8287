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
        only when a channel differs by more than 48, and up to 1.5 % of the pixels may differ.
    */
    void checkAgainstGolden (const juce::String& folder, const juce::String& name, juce::Component& component,
                             const juce::File& snapshotFolder, juce::Point<int> expectedSize = { 375, 667 });
}
