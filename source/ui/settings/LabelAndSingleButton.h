#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/** A settings row: a name and one small text button at the right. The owner sets the button's
    onClick. */
class LabelAndSingleButton : public juce::Component
{
public:
    /** A grey rounded button, blue while held down. */
    class SingleButtonRowLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool down) override;

        static constexpr juce::uint32 downColour = 0xff1ebeff;
        static constexpr juce::uint32 upColour = 0xff323232;
    };

    LabelAndSingleButton (const juce::String& labelText, const juce::String& buttonText);
    ~LabelAndSingleButton() override;

    /** The button 30 high at the right: 50 wide, or wider where its text needs more room at the
        look's font (the face indents it by 9 at either end); the label the rest. */
    void resized() override;
    int getButtonWidth();

    LabelWithRegularFont label;
    juce::TextButton button;

private:
    SingleButtonRowLookAndFeel lookAndFeel;
};
