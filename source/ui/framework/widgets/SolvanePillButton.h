#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/** A pill-shaped text button: grey, accent blue when on, text at half its height. */
class SolvanePillButton : public juce::TextButton
{
public:
    class SolvanePillButtonLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        SolvanePillButtonLookAndFeel();

        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                   bool highlighted, bool down) override;
    };

    SolvanePillButton();
    ~SolvanePillButton() override;

private:
    SolvanePillButtonLookAndFeel lookAndFeel;
};
