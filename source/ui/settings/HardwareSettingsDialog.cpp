#include "ui/settings/HardwareSettingsDialog.h"

#include "ui/settings/HardwareSettingsDialogContent.h"

HardwareSettingsDialog::HardwareSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree,
                                                juce::ValueTree deviceTree, FirmwareUpdateAccess& firmwareAccess)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<HardwareSettingsDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree,
                                                                 deviceTree, firmwareAccess));
}
