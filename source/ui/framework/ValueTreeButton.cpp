/*
 * Hands the tree stored at click time to whichever action is set then.
 */
#include "ui/framework/ValueTreeButton.h"

ValueTreeButton::ValueTreeButton (juce::Button& buttonToServe)
    : button (buttonToServe)
{
    button.onClick = [this]
    {
        if (clickAction)
            clickAction (buttonTree);
    };
}
