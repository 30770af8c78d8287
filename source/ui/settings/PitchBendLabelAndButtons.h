#pragma once

#include "device/KiruDeviceProperties.h"
#include "ui/settings/LabelAndMultipleButtons.h"

#include <array>

/**
    The "Pitch bend scale" row, bound to the device tree's "pitchBendRange": button i writes
    pitchBendRangeValues[i] ("75%" writes 24: there is no 50 % button); a value shows the first
    button of that value and leaves the choice as it is for a value not in the table.
*/
class PitchBendLabelAndButtons : public LabelAndMultipleButtons
{
public:
    PitchBendLabelAndButtons (juce::ValueTree deviceTree, const juce::String& labelText, const std::vector<juce::String>& buttonTexts);
    ~PitchBendLabelAndButtons() override;

    /** Shows the value's low byte. */
    void showPitchBendRange (int value);

    static constexpr std::array<uint8_t, 4> pitchBendRangeValues { 0, 12, 24, 48 };

protected:
    void showValue() override;

private:
    KiruDeviceProperties deviceProperties;
};
