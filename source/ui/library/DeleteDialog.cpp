/*
 * Fills the dialog with the delete content and hands it two closing callbacks, the first for OK
 * and the second for CANCEL.
 */
#include "ui/library/DeleteDialog.h"

#include "ui/library/DeleteDialogContent.h"

DeleteDialog::DeleteDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<DeleteDialogContent> (descriptor, application, device, makeNavigateOutCallback(),
                                                       makeNavigateOutCallback (*this, SolvaneViewProperties::goBackOnce)));
}
