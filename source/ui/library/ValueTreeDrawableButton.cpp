#include "ui/library/ValueTreeDrawableButton.h"

ValueTreeDrawableButton::ValueTreeDrawableButton (bool onBackground)
    : juce::DrawableButton ("ValueTreeDrawableButton",
                            onBackground ? juce::DrawableButton::ImageOnButtonBackground : juce::DrawableButton::ImageFitted),
      ValueTreeButton (static_cast<juce::Button&> (*this))
{
}
