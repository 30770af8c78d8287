#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/SettingsToggleButton.h"

/** A settings row: a name and a switch at the right. The owner sets the switch's onToggle. A row
    given a hold note shows it under its name while the switch holds after a change, so the user
    knows why it takes no clicks. */
class LabelAndSingleToggleButton : public juce::Component
{
public:
    explicit LabelAndSingleToggleButton (const juce::String& labelText);
    ~LabelAndSingleToggleButton() override;

    /** The control 50 x 30 at the right edge, centred vertically; the label the rest, its upper
        part while the hold note shows, the note below it. */
    void resized() override;

    /** The layout shared with LabelAndSingleButton: the control controlWidth x 30 at the right. */
    static void layOutLabelAndControl (juce::Rectangle<int> bounds, juce::Component& label, juce::Component& control,
                                       int controlWidth = 50);

    /** The text shown while the switch holds; empty shows none. */
    void setHoldNote (const juce::String& text);

    LabelWithRegularFont label;
    LabelWithRegularFont holdNote { {}, juce::Justification::centredLeft, 14.0f };
    SettingsToggleButton toggle;

    static constexpr juce::uint32 holdNoteColour = 0xffb4b4b4;

private:
    juce::String holdNoteText;

    void showHoldNote();
};
