#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The program's three embedded typefaces (regular, bold and light faces of one family).

    All three are made from their embedded bytes on the first call, from whichever thread comes
    first (the creation is thread-safe), and shared afterwards: every call returns the same
    typeface until JUCE shuts down, which lets them go (fonts made from them keep theirs).
*/
juce::Typeface::Ptr getRegularTypeface();
juce::Typeface::Ptr getBoldTypeface();
juce::Typeface::Ptr getLightTypeface();

/** A font of one of the typefaces at a height. */
juce::Font makeRegularFont (float height);
juce::Font makeBoldFont (float height);
juce::Font makeLightFont (float height);
