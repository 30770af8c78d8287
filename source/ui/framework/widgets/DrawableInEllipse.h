#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** An onboarding step's illustration: the picture fitted into a 127 x 127 square at the centre,
    under a disc of the given (translucent) colour over the whole component. */
class DrawableInEllipse : public juce::Component
{
public:
    static constexpr float imageSize = 127.0f;

    DrawableInEllipse (std::unique_ptr<juce::Drawable> image, juce::Colour discColour);

    void paint (juce::Graphics& g) override;

    juce::Colour getDiscColour() const noexcept     { return discColour; }
    bool hasImage() const noexcept                  { return image != nullptr; }

private:
    std::unique_ptr<juce::Drawable> image;
    juce::Colour discColour;
};
