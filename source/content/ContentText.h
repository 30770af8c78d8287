#pragma once

#include <juce_core/juce_core.h>

/**
    Small text helpers shared by the content model: reading the numbers of stored texts (which may
    come from any file) without overflowing, splitting lists, and writing decimals.
*/
namespace ContentText
{
    /** Leading blanks, an optional sign, then decimal digits up to the first other character; no
        digits gives 0. Values beyond the int range saturate instead of overflowing. */
    int leadingInteger (const juce::String& text);

    /** The pieces of the text between commas and blanks, trimmed, empty pieces dropped. */
    juce::StringArray splitAtCommasAndBlanks (const juce::String& text);

    /** The shortest decimal text that reads back as the same value: 1 gives "1", 0.5 "0.5". */
    juce::String formatDecimal (double value);

    /** "Modifier chain priority": how seekers and modifiers name the output of the modifier at
        that place in the chains. */
    juce::String modifierText (int chain, int priority);
}
