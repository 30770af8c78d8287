#include "ui/settings/HardwareSettingsDialog.h"

#include "ui/settings/HardwareSettingsDialogContent.h"

HardwareSettingsDialog::HardwareSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree,
                                                juce::ValueTree deviceTree, FirmwareUpdateAccess& firmwareAccess)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<HardwareSettingsDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree,
                                                                 deviceTree, firmwareAccess));
}

ViewController::ViewFactory HardwareSettingsDialog::makeFactory (FirmwareUpdateAccess& firmwareAccess)
{
    return [&firmwareAccess] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<HardwareSettingsDialog> (std::move (descriptor), std::move (application), std::move (device), firmwareAccess);
    };
}
