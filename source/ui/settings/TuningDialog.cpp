/*
 * Builds the key and scale panel and installs it as the dialog's content, with the callback that
 * closes the dialog.
 */
#include "ui/settings/TuningDialog.h"

#include "ui/settings/TuningDialogContent.h"

TuningDialog::TuningDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<TuningDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
