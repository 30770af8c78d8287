#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A drawable fitted into the 127 x 127 square at the middle, over an ellipse filling the bounds. */
class DrawableInEllipse : public juce::Component
{
public:
    DrawableInEllipse (std::unique_ptr<juce::Drawable> drawable, juce::Colour ellipseColour);

    void paint (juce::Graphics& g) override;

    static constexpr float drawableSide = 127.0f;

private:
    std::unique_ptr<juce::Drawable> drawable;
    juce::Colour colour;
};
