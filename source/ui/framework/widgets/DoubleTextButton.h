#pragma once

#include "ui/framework/widgets/ButtonComponent.h"

/** A button with two lines of text: the top line sits on the button's middle, the bottom line
    hangs from it. The owner sets the labels' texts, fonts and colours. */
class DoubleTextButton : public ButtonComponent
{
public:
    DoubleTextButton();

    void resized() override;

    juce::Label topLabel;
    juce::Label bottomLabel;
};
