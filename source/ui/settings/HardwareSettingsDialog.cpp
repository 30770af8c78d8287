/*
 * Wraps the hardware settings content in a dialog and supplies the factory that creates it,
 * handing the same firmware access to each dialog made.
 */
#include "ui/settings/HardwareSettingsDialog.h"

#include "ui/settings/HardwareSettingsDialogContent.h"

HardwareSettingsDialog::HardwareSettingsDialog (juce::ValueTree descriptor, juce::ValueTree application,
                                                juce::ValueTree device, FirmwareUpdateAccess& firmwareAccess)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<HardwareSettingsDialogContent> (makeNavigateOutCallback(), descriptor, application,
                                                                 device, firmwareAccess));
}

ViewController::ViewFactory HardwareSettingsDialog::makeFactory (FirmwareUpdateAccess& firmwareAccess)
{
    // The lambda holds a reference, not a copy, so the access must also live as long as the
    // factory may be called.
    return [&firmwareAccess] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<HardwareSettingsDialog> (std::move (descriptor), std::move (application), std::move (device), firmwareAccess);
    };
}
