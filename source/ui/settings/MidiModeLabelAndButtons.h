#pragma once

#include "device/KiruDeviceProperties.h"
#include "ui/settings/LabelAndMultipleButtons.h"

/**
    The "MIDI Mode" row, bound to the device tree's "midiMode": the buttons ("MPE", "Single",
    "Per Part") write 1, 2 and 0; a value shows button 0 for 1, button 1 for 2 and button 2 for
    anything else. Complete once built.
*/
class MidiModeLabelAndButtons : public LabelAndMultipleButtons
{
public:
    MidiModeLabelAndButtons (juce::ValueTree deviceTree, const juce::String& labelText, const std::vector<juce::String>& buttonTexts);
    ~MidiModeLabelAndButtons() override;

    void showMidiMode (int value);

    /** The value the button at the index writes. */
    static int valueForButton (int index);

protected:
    void showValue() override;

private:
    KiruDeviceProperties deviceProperties;
};
