/*
 * Paints a button's picture from a drawable held by shared ownership, on top of whatever the base
 * button draws. Setting a picture only stores the pointer and asks for a repaint.
 */
#include "ui/library/ValueTreeDrawableButton.h"

ValueTreeDrawableButton::ValueTreeDrawableButton (bool onBackground)
    : juce::DrawableButton ("ValueTreeDrawableButton",
                            onBackground ? juce::DrawableButton::ImageOnButtonBackground : juce::DrawableButton::ImageFitted),
      ValueTreeButton (static_cast<juce::Button&> (*this))
{
}

void ValueTreeDrawableButton::setSharedImage (std::shared_ptr<const juce::Drawable> picture)
{
    sharedImage = std::move (picture);
    repaint();
}

void ValueTreeDrawableButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The base goes first, because its background would otherwise cover the picture.
    juce::DrawableButton::paintButton (g, highlighted, down);

    // As the button places and fades its own image child.
    if (sharedImage != nullptr)
        sharedImage->drawWithin (g, getImageBounds(), juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.4f);
}
