/*
 * Builds the quantizer panel from the three trees and installs it as the dialog's content,
 * together with the callback that closes the dialog.
 */
#include "ui/settings/QuantizationSettingsDialog.h"

#include "ui/settings/QuantizationSettingsDialogContent.h"

QuantizationSettingsDialog::QuantizationSettingsDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<QuantizationSettingsDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
