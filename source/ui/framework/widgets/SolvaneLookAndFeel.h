#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The root of the program's look-and-feels: the embedded regular typeface as the default face,
    bold labels, regular button text, a slim rotary slider with a large thumb, and a drawable-button
    drawing whose background and text area subclasses can change.

    `dark` is the theme flag that views read from the view controller's look-and-feel: 1 dark (white
    on dark panels), 0 light. It is 1 from construction and the program never sets it to 0.
*/
class SolvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SolvaneLookAndFeel();

    /** dark = 1 and LookAndFeel_V4's dark colour scheme, which resets every default colour. */
    void useDarkTheme();

    int dark = 1;

    /** Fills the button with backgroundOnColourId when it is toggled on, else backgroundColourId. */
    virtual void drawDrawableButtonBackground (juce::Graphics& g, juce::Button& button);
    /** (2, height - textHeight - 1, width - 4, textHeight). */
    virtual juce::Rectangle<int> getDrawableButtonTextArea (juce::Button& button, int textHeight);

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The height of a drawable button's text line: round (0.25 x height), at most 26. */
    static int drawableButtonTextHeight (int buttonHeight) noexcept;

    /** Draws a drawable button's text as drawDrawableButton does (image-above-text style only). */
    void drawDrawableButtonText (juce::Graphics& g, juce::DrawableButton& button);

    /** The theme flag of the look-and-feel of the nearest view controller above the component: its
        `dark`, or -1 when there is none (or it is not a SolvaneLookAndFeel). */
    static int findThemeOf (const juce::Component& component);
};
