/*
 * Runs onClick on mouse release, even when the pointer has left.
 */
#include "ui/perform/ClickableLabel.h"

void ClickableLabel::mouseUp (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}
