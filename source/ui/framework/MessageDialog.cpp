/*
 * Fills the dialog with a message panel whose OK navigates out and whose cancel callback does
 * nothing.
 */
#include "ui/framework/MessageDialog.h"

#include "ui/framework/MessageDialogContent.h"

MessageDialog::MessageDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<MessageDialogContent> (descriptor, application, device, makeNavigateOutCallback(), [] {}));
}
