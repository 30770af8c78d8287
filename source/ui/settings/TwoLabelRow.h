#pragma once

#include "ui/framework/LabelWithRegularFont.h"

#include <functional>

/** A settings row of a name and a value, in equal halves; a click anywhere calls onClick. */
class TwoLabelRow : public juce::Component
{
public:
    explicit TwoLabelRow (const juce::String& nameText);
    ~TwoLabelRow() override;

    void setValueText (const juce::String& text)    { valueLabel.setText (text, juce::dontSendNotification); }

    /** Called on a click when set. */
    std::function<void()> onClick;

    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

    LabelWithRegularFont nameLabel;
    LabelWithRegularFont valueLabel;
};
