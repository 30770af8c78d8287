/*
 * Puts the share panel into a dialog and gives it the dialog's way out as its close callback.
 */
#include "ui/share/ShareDialog.h"

#include "ui/share/ShareDialogContent.h"

ShareDialog::ShareDialog (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (view, application, device)
{
    setContent (std::make_unique<ShareDialogContent> (makeNavigateOutCallback(), view, application, device));
}
