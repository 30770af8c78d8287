/*
 * Turns the opener's context into a titled question with two answers. The constructor takes the
 * name and both functions out of the view tree, and the button handlers later run those copies.
 */
#include "ui/share/OverwriteSongDialogContent.h"

#include "ui/share/OverwriteSongDialogContext.h"

OverwriteSongDialogContent::OverwriteSongDialogContent (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device,
                                                        std::function<void()> onOk, std::function<void()> onCancel)
    : SolvaneOkCancelDialogContent (view, application, device, std::move (onOk), std::move (onCancel))
{
    // The context is a local view on the tree, gone when the constructor ends; only the copied
    // functions stay in members.
    OverwriteSongDialogContext context;
    context.attachExisting (view);
    const auto name = context.getSongName();
    overwriteAction = context.copyOverwriteFunction();
    cancelAction = context.copyCancelFunction();

    title.setText ("Overwrite " + name, juce::dontSendNotification);
    bodyText.editor.setText ("Song " + name + " already exists in the Library.", false);
    okButton.setButtonText ("OVERWRITE");

    okButton.onClick = [this]
    {
        // The local copy keeps the function alive through its own call, even if that call destroys
        // this dialog and the member.
        if (auto overwrite = overwriteAction)
            overwrite();
    };
    cancelButton.onClick = [this]
    {
        if (auto cancel = cancelAction)
            cancel();
        if (auto back = cancelCallback)
            back();
    };
}
