/*
 * Declares a drawable button that brings its own look-and-feel, leaving the name, picture and
 * style to the caller.
 */
#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <memory>

/** The small grey step button of plus and minus steppers. */
class PlusMinusButton : public juce::DrawableButton
{
public:
    class PlusMinusLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool) override;
        void drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool) override;
    };

    /* A null picture is accepted and leaves the button without an image. */
    PlusMinusButton (const juce::String& name, std::unique_ptr<juce::Drawable> picture, juce::DrawableButton::ButtonStyle style);
    ~PlusMinusButton() override;

private:
    /* Destroyed before the base class, so the destructor has to detach it first. */
    PlusMinusLookAndFeel lookAndFeel;
};
