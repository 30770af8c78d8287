#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <memory>

/**
    A drawable button whose pictures follow the program's theme and that draws no background.

    The button keeps its two pictures itself. When it sits under a view controller, a refresh
    recolours them for the controller's theme (white to black for light, black to white for dark)
    and installs them; outside any view controller it shows no picture. The first refresh is posted
    from the constructor, so that it runs once the button is in its parent hierarchy; look-and-feel
    changes and visibility changes refresh it again.
*/
class DrawableButtonNoBackground : public juce::DrawableButton
{
public:
    /** Draws no button background, so image-on-background buttons show only their image. */
    class LookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    };

    DrawableButtonNoBackground (const juce::String& name, std::unique_ptr<juce::Drawable> normalImage,
                                std::unique_ptr<juce::Drawable> onImage);
    ~DrawableButtonNoBackground() override;

    /** Recolours the pictures for the nearest view controller's theme and installs them when the
        recolouring changed every present picture. */
    void refreshImages();

    void lookAndFeelChanged() override;
    void visibilityChanged() override;

private:
    LookAndFeel lookAndFeel;
    std::unique_ptr<juce::Drawable> normalImage;
    std::unique_ptr<juce::Drawable> onImage;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DrawableButtonNoBackground)
};
