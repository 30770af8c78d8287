#pragma once

#include "ui/framework/ValueTreeButton.h"

#include <memory>

/**
    The tree-bound image button of the library tiles. Its look-and-feel draws the image with
    rounded corners on black.
*/
class ValueTreeImageButton : public juce::ImageButton,
                             public ValueTreeButton
{
public:
    class RoundedRectangleImageButtonLnF : public juce::LookAndFeel_V4
    {
    public:
        void setCornerSizeAndLineThickness (float newCornerSize, float newLineThickness);

        void drawImageButton (juce::Graphics& g, juce::Image* image, int x, int y, int w, int h,
                              const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button) override;

        float cornerSize = 0.0f;
        float lineThickness = 0.0f;
    };

    /** Drawn by a look-and-feel of its own. */
    ValueTreeImageButton();
    /** Drawn by a look-and-feel shared with other buttons (a tile list's thousands of tiles make
        one, not one each); the button holds it while it lives. Null: one of its own. */
    explicit ValueTreeImageButton (std::shared_ptr<RoundedRectangleImageButtonLnF> sharedLookAndFeel);
    ~ValueTreeImageButton() override;

    /** The look-and-feel that draws the button: a shared one's settings apply to all its buttons. */
    RoundedRectangleImageButtonLnF& getRoundedLookAndFeel() noexcept    { return roundedLookAndFeel; }

private:
    std::shared_ptr<RoundedRectangleImageButtonLnF> heldLookAndFeel;

protected:
    // The held look-and-feel, under the name subclasses set their frame through.
    RoundedRectangleImageButtonLnF& roundedLookAndFeel;
};

/** Gives an image button the same image for the normal, over and down states, scaled to fit with
    its proportions kept, with a white hover and a black press overlay (each alpha 0x33). */
void setUpImageButton (juce::ImageButton& button, const juce::Image& image);
