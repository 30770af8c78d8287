/*
 * Fills an OK/cancel panel from the request's context and wires each offered button to two steps,
 * the opener's action and then the close. The actions are copied into the panel while it is built,
 * so a click does not read the stored addresses again.
 */
#include "ui/framework/OkCancelDialogWithContextContent.h"

#include "ui/framework/OkCancelDialogContext.h"

OkCancelDialogWithContextContent::OkCancelDialogWithContextContent (juce::ValueTree descriptor, juce::ValueTree application,
                                                                    juce::ValueTree device, std::function<void()> okCloseAction,
                                                                    std::function<void()> cancelCloseAction)
    : SolvaneOkCancelDialogContent (descriptor, std::move (application), std::move (device),
                                    std::move (okCloseAction), std::move (cancelCloseAction))
{
    OkCancelDialogContext context;
    context.attachExisting (descriptor);

    // Must come before the offers below, which decide from these copies whether a button is shown.
    okAction = context.copyOkFunction();
    cancelAction = context.copyCancelFunction();

    title.setText (context.getTitle(), juce::dontSendNotification);
    bodyText.editor.setText (context.getDescription(), false);

    // A button is offered only with an action; its click runs the action, then the close.
    const auto offer = [] (juce::Button& button, const std::function<void()>& action,
                           const std::function<void()>& closeAction, const juce::String& text)
    {
        // Only an empty std::function hides the button; an action that does nothing, such as []
        // {}, still shows it.
        button.setVisible (action != nullptr);

        if (! action)
            return;

        button.setButtonText (text);
        button.onClick = [action, closeAction]
        {
            // Copies: either may delete this panel, and with it this very function.
            const auto run = action;
            const auto close = closeAction;
            run();

            if (close)
                close();
        };
    };

    offer (okButton, okAction, okCallback, context.getOkButtonText());
    offer (cancelButton, cancelAction, cancelCallback, context.getCancelButtonText());
}

bool OkCancelDialogWithContextContent::cancelClosesAlone() const
{
    // Without a cancel action the CANCEL button is hidden and there is nothing to answer, so the
    // navigation value alone is not enough.
    return cancelAction != nullptr && viewProperties.getNavigateOutFromCancel() == SolvaneViewProperties::goBackOnce;
}
