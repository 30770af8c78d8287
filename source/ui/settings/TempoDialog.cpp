/*
 * Builds the tempo panel and installs it as the dialog's content, with the callback that closes
 * the dialog.
 */
#include "ui/settings/TempoDialog.h"

#include "ui/settings/TempoDialogContent.h"

TempoDialog::TempoDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<TempoDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
