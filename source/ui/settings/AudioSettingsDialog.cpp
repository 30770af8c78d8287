#include "ui/settings/AudioSettingsDialog.h"

#include "ui/settings/AudioSettingsDialogContent.h"

// Wraps the audio settings content in a dialog, handing it the three trees and the callback that
// closes it.
AudioSettingsDialog::AudioSettingsDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<AudioSettingsDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
