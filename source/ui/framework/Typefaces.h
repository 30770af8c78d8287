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

/** The font's height, or a smaller one down to `smallest`, at which the text fits `width` on one
    line; a text too long even at `smallest` gets that height (and is elided or wrapped where it is
    drawn). Text width grows in step with the height, so one measure decides. */
float heightToFit (const juce::Font& font, const juce::String& text, float width, float smallest);
