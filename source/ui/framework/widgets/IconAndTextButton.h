#pragma once

#include "ui/framework/widgets/ButtonComponent.h"

#include <memory>

/** A button with an icon above a line of text. The owner sets `icon` and the label. */
class IconAndTextButton : public ButtonComponent
{
public:
    IconAndTextButton();

    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    std::unique_ptr<juce::Drawable> icon;
    juce::Rectangle<float> iconArea;
    juce::Label label;
};
