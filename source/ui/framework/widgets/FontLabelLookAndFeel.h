#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/**
    Labels drawn in one of the embedded typefaces at a height fixed at construction, whatever font
    the label itself carries. The three faces differ only in getFont; the forms without a height
    (0) serve subclasses that choose the height again in getLabelFont.
*/
class FontLabelLookAndFeel : public SolvaneLookAndFeel
{
public:
    FontLabelLookAndFeel() = default;
    explicit FontLabelLookAndFeel (float height) : fontHeight (height) {}

    /** The typeface's font (any height). */
    virtual juce::Font getFont() = 0;

    juce::Font getLabelFont (juce::Label&) override     { return getFont().withHeight (fontHeight); }

    float fontHeight = 0.0f;
};

class RegularFontLabelLookAndFeel : public FontLabelLookAndFeel
{
public:
    using FontLabelLookAndFeel::FontLabelLookAndFeel;
    juce::Font getFont() override;
};

class BoldFontLabelLookAndFeel : public FontLabelLookAndFeel
{
public:
    using FontLabelLookAndFeel::FontLabelLookAndFeel;
    juce::Font getFont() override;
};

class LightFontLabelLookAndFeel : public FontLabelLookAndFeel
{
public:
    using FontLabelLookAndFeel::FontLabelLookAndFeel;
    juce::Font getFont() override;
};
