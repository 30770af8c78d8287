/*
 * Lets the base install its own panel first, then swaps in the save panel with two separate close
 * callbacks: one for SAVE, and one for CANCEL that is fixed to a single step back.
 */
#include "ui/perform/SavePresetDialog.h"

#include "ui/perform/SavePresetDialogContent.h"

SavePresetDialog::SavePresetDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : OkCancelDialogWithContext (descriptor, application, device)
{
    // Replaces the plain panel the base has just installed.
    setContent (std::make_unique<SavePresetDialogContent> (descriptor, application, device,
                                                           makeNavigateOutCallback(),
                                                           makeNavigateOutCallback (*this, SolvaneViewProperties::goBackOnce)));
}
