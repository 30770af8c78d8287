#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/SettingsToggleButton.h"

/** A settings row: a name and a switch at the right. The owner sets the switch's onToggle. */
class LabelAndSingleToggleButton : public juce::Component
{
public:
    explicit LabelAndSingleToggleButton (const juce::String& labelText);
    ~LabelAndSingleToggleButton() override;

    /** The control 50 x 30 at the right edge, centred vertically; the label the rest. */
    void resized() override;

    /** The layout shared with LabelAndSingleButton: the control controlWidth x 30 at the right. */
    static void layOutLabelAndControl (juce::Rectangle<int> bounds, juce::Component& label, juce::Component& control,
                                       int controlWidth = 50);

    LabelWithRegularFont label;
    SettingsToggleButton toggle;
};
