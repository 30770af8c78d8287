/*
 * Does the arithmetic for placing boxes in a strip and a sheet in its window.
 */
#include "ui/settings/SheetStrips.h"

juce::Rectangle<int> SheetStrips::centred (juce::Rectangle<int> strip, int width, int height) const
{
    // A 335 box in a 375 sheet starts 20 in; one larger than the strip overhangs it equally on
    // both sides.
    return { sheetX + juce::roundToInt ((sheetWidth - width) / 2.0), strip.getY() + juce::roundToInt ((strip.getHeight() - height) / 2.0),
             width, height };
}

juce::Rectangle<float> SheetStrips::bottomAligned (juce::Rectangle<float> bounds, float maxHeight)
{
    return bounds.withTop (bounds.getBottom() - juce::jmin (bounds.getHeight(), maxHeight));
}
