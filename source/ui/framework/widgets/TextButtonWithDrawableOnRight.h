#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button of the list-like dialogs with a small picture at its right end and an optional
    underline. The owner sets the picture with setImages. */
class TextButtonWithDrawableOnRight : public juce::DrawableButton
{
public:
    TextButtonWithDrawableOnRight (const char* name, juce::Justification textJustification);

    /** The font of the text: the regular face at 19. */
    static juce::Font textFont();
    /** The width at the right end that the text leaves to the picture. */
    static constexpr int pictureRoom = 60;

    juce::Rectangle<float> getImageBounds() const override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Justification textJustification;
    juce::Colour textColour { 0xffffffff };
    bool drawUnderline = false;
    int textIndent = 15;
};
