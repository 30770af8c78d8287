#pragma once

#include <juce_graphics/juce_graphics.h>

/** The layout of the settings sheets: a panel of a fixed maximum height at the bottom of the
    window, filled by cutting strips off its top. */
class SheetStrips
{
public:
    explicit SheetStrips (juce::Rectangle<int> sheetArea) : area (sheetArea) {}

    /** The next strip: at most `height` high, less when the sheet runs out. */
    juce::Rectangle<int> take (int height)      { return area.removeFromTop (juce::jmin (height, area.getHeight())); }

    /** A box of the size centred horizontally in the sheet and vertically in the strip. */
    juce::Rectangle<int> centred (juce::Rectangle<int> strip, int width, int height) const;

    /** The bounds' bottom part, min (height, maxHeight) high. */
    static juce::Rectangle<float> bottomAligned (juce::Rectangle<float> bounds, float maxHeight);

private:
    juce::Rectangle<int> area;
    const int sheetX = area.getX();
    const int sheetWidth = area.getWidth();
};
