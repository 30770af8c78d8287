#include "ui/settings/AudioSettingsDialog.h"

#include "ui/settings/AudioSettingsDialogContent.h"

AudioSettingsDialog::AudioSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<AudioSettingsDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree, deviceTree));
}
