#pragma once

#include "ui/framework/widgets/FontLabelLookAndFeel.h"

/** A label in the regular typeface at a height given at construction. */
class LabelWithRegularFont : public juce::Label
{
public:
    LabelWithRegularFont (const juce::String& text, juce::Justification justification, float fontHeight);
    ~LabelWithRegularFont() override;

private:
    RegularFontLabelLookAndFeel ownLookAndFeel;
};
