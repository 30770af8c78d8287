#include "ui/share/NewSongDialogContent.h"

#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"

namespace
{
    constexpr int easeBottomTransition = 3;
}

NewSongDialogContent::NewSongDialogContent (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device,
                                            std::function<void()> onOk, std::function<void()> onCancel)
    : SolvaneOkCancelDialogContent (view, application, device, std::move (onOk), std::move (onCancel))
{
    title.setText ("New Song", juce::dontSendNotification);
    bodyText.editor.setText ("This will replace the current unsaved song in Kiru.", false);
    okButton.setButtonText ("SEND TO KIRU");

    okButton.onClick = [this]
    {
        SolvaneViewProperties message (ViewNames::messageDialog, easeBottomTransition, true);
        MessageDialogProperties text;
        text.attachOrCreate (message.getTree());
        text.setMessage ("Unsupported operation!!!");
        navigateTo (message.getTree());
    };
}
