/*
 * Supplies each label look-and-feel with its typeface; the height of these fonts does not matter,
 * since getLabelFont() replaces it.
 */
#include "ui/framework/widgets/FontLabelLookAndFeel.h"

#include "ui/framework/Typefaces.h"

juce::Font RegularFontLabelLookAndFeel::getFont()   { return juce::Font (getRegularTypeface()); }
juce::Font BoldFontLabelLookAndFeel::getFont()      { return juce::Font (getBoldTypeface()); }
juce::Font LightFontLabelLookAndFeel::getFont()     { return juce::Font (getLightTypeface()); }
