/*
 * Ties a row of radio buttons to one device property in both directions. A button that is turned
 * on writes its table value, and a change reported by the device properties comes back through
 * showPitchBendRange, which looks the value up and selects the button.
 */
#include "ui/settings/PitchBendLabelAndButtons.h"

PitchBendLabelAndButtons::PitchBendLabelAndButtons (juce::ValueTree deviceTree, const juce::String& labelText,
                                                    const std::vector<juce::String>& buttonTexts)
    : LabelAndMultipleButtons (labelText, buttonTexts)
{
    deviceProperties.attachExisting (deviceTree);

    // The loop stops at the shorter of buttons and table, so index i is valid in both.
    for (int i = 0; i < getNumButtons() && i < (int) pitchBendRangeValues.size(); ++i)
        getButton (i).onClick = [this, i]
        {
            // The radio group also "clicks" the button it turns off: only the one turned on writes.
            if (getButton (i).getToggleState())
                deviceProperties.setPitchBendRange (pitchBendRangeValues[(size_t) i]);
        };

    deviceProperties.onPitchBendRange = [this] (uint8_t value) { showPitchBendRange (value); };
    deviceProperties.setListening (true);
    showPitchBendRange (deviceProperties.getPitchBendRange());
}

PitchBendLabelAndButtons::~PitchBendLabelAndButtons()
{
    deviceProperties.setListening (false);
}

void PitchBendLabelAndButtons::showPitchBendRange (int value)
{
    // Only the low byte is compared: 268 (0x10c) becomes 12 and shows button 1, while -1 becomes
    // 255 and matches nothing.
    const auto lowByte = (uint8_t) (value & 0xff);

    for (size_t i = 0; i < pitchBendRangeValues.size(); ++i)
    {
        if (pitchBendRangeValues[i] == lowByte)
        {
            showButton ((int) i);
            return;
        }
    }
}

void PitchBendLabelAndButtons::showValue()
{
    showPitchBendRange (deviceProperties.getPitchBendRange());
}
