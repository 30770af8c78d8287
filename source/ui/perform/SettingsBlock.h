#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"

/**
    A titled block of the settings and onboarding screens: a rounded panel in one colour with a
    decorative icon at the left, a title next to it, and room at the right that a subclass fills
    in layoutContentArea.

    Layout (w x h): the inner area starts at (8, 15), max (w - 16, 0) wide and max (h - 30, 0)
    high; the icon takes up to 20 of it, then a gap of up to 10, then the title up to 120; what is
    left is the content area.
*/
class SettingsBlock : public juce::Component
{
public:
    /** The icon from SVG bytes, the title text and the panel colour (ARGB). */
    SettingsBlock (const char* iconSvg, int iconSvgSize, const juce::String& titleText, juce::uint32 backgroundColour);
    ~SettingsBlock() override;

    /** Places the subclass's controls in what the icon and title leave. */
    virtual void layoutContentArea (juce::Rectangle<float> area);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::DrawableButton& getIcon() noexcept        { return icon; }
    juce::Label& getTitle() noexcept                { return title; }
    juce::uint32 getBackgroundColour() const noexcept { return backgroundColour; }

    static constexpr float cornerSize = 6.0f;
    static constexpr float titleFontHeight = 19.0f;

protected:
    juce::DrawableButton icon { {}, juce::DrawableButton::ImageFitted };
    LabelWithRegularFont title;
    DrawableButtonNoBackground::LookAndFeel iconLookAndFeel;
    const juce::uint32 backgroundColour;
};
