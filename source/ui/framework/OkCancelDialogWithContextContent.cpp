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

    okAction = context.copyOkFunction();
    cancelAction = context.copyCancelFunction();

    title.setText (context.getTitle(), juce::dontSendNotification);
    bodyText.editor.setText (context.getDescription(), false);

    okButton.setVisible (okAction != nullptr);
    cancelButton.setVisible (cancelAction != nullptr);

    if (okAction)
    {
        okButton.setButtonText (context.getOkButtonText());
        okButton.onClick = [this]
        {
            // The close may delete this panel: keep what runs after it out of the object.
            const auto close = okCallback;
            const auto action = okAction;
            action();

            if (close)
                close();
        };
    }

    if (cancelAction)
    {
        cancelButton.setButtonText (context.getCancelButtonText());
        cancelButton.onClick = [this]
        {
            const auto close = cancelCallback;
            const auto action = cancelAction;
            action();

            if (close)
                close();
        };
    }
}
