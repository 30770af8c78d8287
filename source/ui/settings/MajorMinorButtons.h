#pragma once

#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

/** The two-way scale choice "Major" / "Minor", in halves. The owner sets the click actions. */
class MajorMinorButtons : public juce::Component
{
public:
    class MajMinButtonsLookAndFeel : public ButtonRowLookAndFeel {};

    MajorMinorButtons();
    ~MajorMinorButtons() override;

    /** Turns on "Minor" or "Major" without notification. */
    void showScale (bool minor);

    void resized() override;

    static constexpr int radioGroupId = 804637023;

    juce::TextButton majorButton;
    juce::TextButton minorButton;

private:
    MajMinButtonsLookAndFeel lookAndFeel;
};
