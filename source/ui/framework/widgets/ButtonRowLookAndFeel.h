#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/**
    Rows of mutually exclusive toggle buttons: the selected button is a blue rounded rectangle with
    bold 20 text; the others have no background, regular 18 text and, when connected on their left
    edge, a short divider line there.
*/
class ButtonRowLookAndFeel : public SolvaneLookAndFeel
{
public:
    ButtonRowLookAndFeel() = default;

    /** Length of the divider at the left edge of an unselected button. */
    float dividerLength = 16.0f;

    /** Only for a button connected on its left edge: `area` becomes dividerLength high, centred
        vertically, and a 1-px line is drawn down its left edge. */
    virtual void drawDivider (juce::Graphics& g, juce::Button& button, juce::Rectangle<float>& area);

    void drawDrawableButtonBackground (juce::Graphics& g, juce::Button& button) override;
    juce::Rectangle<int> getDrawableButtonTextArea (juce::Button& button, int textHeight) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    static constexpr juce::uint32 selectedColour = 0xff1ebeff;
    static constexpr juce::uint32 dividerColour = 0x54ffffff;
};
