#include "ui/settings/QuantizationSettingsDialog.h"

#include "ui/settings/QuantizationSettingsDialogContent.h"

QuantizationSettingsDialog::QuantizationSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<QuantizationSettingsDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree, deviceTree));
}
