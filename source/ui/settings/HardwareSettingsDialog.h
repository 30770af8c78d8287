#pragma once

#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewController.h"

/** The "Hardware Settings" dialog, closed as its NavigateOut says; firmware updates go through the access it is given. */
class HardwareSettingsDialog : public SolvaneDialog
{
public:
    HardwareSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree, FirmwareUpdateAccess& firmwareAccess);

    /** The registry's factory: each dialog gets the access, which must outlive the views. */
    static ViewController::ViewFactory makeFactory (FirmwareUpdateAccess& firmwareAccess);
};
