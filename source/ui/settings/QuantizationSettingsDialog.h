#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Quantization Settings" dialog: the active part's quantizer, closed as its NavigateOut says. */
class QuantizationSettingsDialog : public SolvaneDialog
{
public:
    QuantizationSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
