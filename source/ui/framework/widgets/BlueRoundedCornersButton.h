#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/** A blue rounded text button without outline, its text in the bold typeface at 19. */
class BlueRoundedCornersButton : public juce::TextButton
{
public:
    class ShareButtonLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int) override;
    };

    BlueRoundedCornersButton();
    ~BlueRoundedCornersButton() override;

    static constexpr juce::uint32 blue = 0xff1ebeff;

private:
    ShareButtonLookAndFeel lookAndFeel;
};
