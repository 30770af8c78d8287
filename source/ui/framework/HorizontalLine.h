#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A 1-px line across the middle of the component, white at alpha 0x21. */
class HorizontalLine : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
