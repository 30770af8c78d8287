/*
 * Turns the request hung under the descriptor into a title and body text on an OK/cancel panel, of
 * which only OK stays visible.
 */
#include "ui/framework/MessageDialogContent.h"

#include "ui/framework/MessageDialogProperties.h"

MessageDialogContent::MessageDialogContent (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                            std::function<void()> okFunction, std::function<void()> cancelFunction)
    : SolvaneOkCancelDialogContent (descriptor, std::move (application), std::move (device),
                                    std::move (okFunction), std::move (cancelFunction))
{
    MessageDialogProperties request;
    // The descriptor was copied, not moved, into the base class because it is still read here.
    request.attachExisting (descriptor);

    const auto messageText = request.getMessage();

    switch (request.getDialogTypeIndex())
    {
        case MessageDialogProperties::error:    title.setText (juce::translate ("ERROR"), juce::dontSendNotification); break;
        case MessageDialogProperties::custom:   title.setText (request.getCustomHeader(), juce::dontSendNotification); break;
        // Also covers an absent or unknown type, which getDialogTypeIndex reports as 0.
        default:                                title.setText (juce::translate ("Information"), juce::dontSendNotification); break;
    }

    bodyText.editor.setText (messageText, false);
    cancelButton.setVisible (false);
    okButton.setButtonText (juce::translate ("OK"));
}
