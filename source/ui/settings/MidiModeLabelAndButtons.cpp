/*
 * Ties the choice buttons to the MIDI mode in the device tree, in both directions. A click writes
 * the mode of the button turned on; a change in the tree comes back through onMidiMode and lights
 * the matching button without notification, so showing a value does not write it again.
 */
#include "ui/settings/MidiModeLabelAndButtons.h"

namespace
{
    // Indexed by button position, so the order must agree with the one showMidiMode uses.
    constexpr int buttonValues[] = { KiruDeviceProperties::midiMpe, KiruDeviceProperties::midiSingle, KiruDeviceProperties::midiPerPart };
}

int MidiModeLabelAndButtons::valueForButton (int index)
{
    return juce::isPositiveAndBelow (index, 3) ? buttonValues[index] : KiruDeviceProperties::midiPerPart;
}

MidiModeLabelAndButtons::MidiModeLabelAndButtons (juce::ValueTree deviceTree, const juce::String& labelText,
                                                  const std::vector<juce::String>& buttonTexts)
    : LabelAndMultipleButtons (labelText, buttonTexts)
{
    deviceProperties.attachExisting (deviceTree);

    for (int i = 0; i < getNumButtons(); ++i)
        getButton (i).onClick = [this, i]
        {
            // The radio group also "clicks" the button it turns off: only the one turned on writes.
            if (getButton (i).getToggleState())
                deviceProperties.setMidiMode (valueForButton (i));
        };

    deviceProperties.onMidiMode = [this] (KiruDeviceProperties::MidiMode mode) { showMidiMode ((int) mode); };
    deviceProperties.setListening (true);
    // Replaces the base class's default of the first button with the mode the tree holds now.
    showMidiMode ((int) deviceProperties.getMidiMode());
}

MidiModeLabelAndButtons::~MidiModeLabelAndButtons()
{
    deviceProperties.setListening (false);
}

void MidiModeLabelAndButtons::showMidiMode (int value)
{
    showButton (value == KiruDeviceProperties::midiMpe ? 0 : value == KiruDeviceProperties::midiSingle ? 1 : 2);
}

void MidiModeLabelAndButtons::showValue()
{
    // Reads the tree again instead of using the base class's remembered index, so an enabled row
    // shows the device's current mode.
    showMidiMode ((int) deviceProperties.getMidiMode());
}
