#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that draws only its background (the look-and-feel's drawButtonBackground, in
    buttonOnColourId when toggled on, else buttonColourId); subclasses add labels and an icon. */
class ButtonComponent : public juce::Button
{
public:
    explicit ButtonComponent (const juce::String& name = {}) : juce::Button (name) {}

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
