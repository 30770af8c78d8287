/*
 * Calling an empty std::function throws, so mouseUp() tests onClick first.
 */
#include "ui/framework/widgets/ClickableLabel.h"

void ClickableLabel::mouseUp (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}
