#pragma once

#include "ui/framework/widgets/ValueTreeImageButton.h"

#include <memory>

/**
    A library tile's image button with a colour swatch and two optional glyphs (a folder and the
    device) in its bottom-left corner. Drawn directly every time, never from a cached image.
*/
class ValueTreeImageButtonWithColourSwatch : public ValueTreeImageButton
{
public:
    class RoundedRectangleImageButtonWithColourSwatchLnF : public ValueTreeImageButton::RoundedRectangleImageButtonLnF
    {
    public:
        RoundedRectangleImageButtonWithColourSwatchLnF();

        void drawImageButton (juce::Graphics& g, juce::Image* image, int x, int y, int w, int h,
                              const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button) override;

        std::unique_ptr<juce::Drawable> folderGlyph;
        std::unique_ptr<juce::Drawable> deviceGlyph;
    };

    ValueTreeImageButtonWithColourSwatch();
    ~ValueTreeImageButtonWithColourSwatch() override;

    juce::Colour swatchColour { 0xffff0000 };
    bool showFolderGlyph = false;
    bool showDeviceGlyph = false;

private:
    RoundedRectangleImageButtonWithColourSwatchLnF swatchLookAndFeel;
};
