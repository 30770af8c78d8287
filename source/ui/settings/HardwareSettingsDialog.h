#pragma once

#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/FirmwareUpdateAccess.h"

/** The "Hardware Settings" dialog, closed as its NavigateOut says; firmware updates go through the access it is given. */
class HardwareSettingsDialog : public SolvaneDialog
{
public:
    HardwareSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree, FirmwareUpdateAccess& firmwareAccess);
};
