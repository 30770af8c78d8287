#pragma once

#include "ui/framework/widgets/ValueTreeImageButton.h"

#include <memory>
#include <utility>

/**
    A library tile's image button with a colour swatch and two optional glyphs (a folder and the
    device) in its bottom-left corner. Drawn directly every time, never from a cached image.

    The swatch is an ellipse of the swatch colour rising from the bottom-left corner; the glyphs sit
    in two 15 x 15 slots above the bottom edge (4 from the left, 4 between, 4 from the bottom), and
    the slots shrink to what is left in a narrow or low button.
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

        /** The two glyph slots of a button of this size, in its own coordinates; a slot may be
            empty when the button is too narrow or too low for it. */
        static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> getGlyphSlots (juce::Rectangle<float> bounds);

        std::unique_ptr<juce::Drawable> folderGlyph;
        std::unique_ptr<juce::Drawable> deviceGlyph;
    };

    /** Drawn by a swatch look-and-feel of its own. */
    ValueTreeImageButtonWithColourSwatch();
    /** Drawn by a swatch look-and-feel shared with other buttons; the button holds it while it
        lives. Null: one of its own. The colour and the glyph flags stay the button's. */
    explicit ValueTreeImageButtonWithColourSwatch (std::shared_ptr<RoundedRectangleImageButtonWithColourSwatchLnF> sharedLookAndFeel);
    ~ValueTreeImageButtonWithColourSwatch() override;

    /** The look-and-feel that draws this button (its corner size and frame thickness apply); the
        same object as getRoundedLookAndFeel. */
    RoundedRectangleImageButtonWithColourSwatchLnF& getSwatchLookAndFeel() noexcept { return swatchLookAndFeel; }

    juce::Colour swatchColour { 0xffff0000 };
    bool showFolderGlyph = false;
    bool showDeviceGlyph = false;

private:
    RoundedRectangleImageButtonWithColourSwatchLnF& swatchLookAndFeel;
};
