#include "ui/share/NewSongDialogContent.h"

#include "device/instances/SongDeviceSender.h"
#include "library/SongManager.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"

NewSongDialogContent::NewSongDialogContent (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device,
                                            std::function<void()> onOk, std::function<void()> onCancel)
    : SolvaneOkCancelDialogContent (view, application, device, std::move (onOk), std::move (onCancel))
{
    title.setText ("New Song", juce::dontSendNotification);
    bodyText.editor.setText ("This will replace the current unsaved song in Kiru.", false);
    okButton.setButtonText ("SEND TO KIRU");
    okButton.onClick = [this] { makeAndSendSong(); };

    SongManager::bindViewModel (libraryContext, applicationTree, deviceTree);
}

NewSongDialogContent::~NewSongDialogContent()
{
    // The hooks reach this content: none may run once it is gone.
    libraryContext.onBusy = nullptr;
    libraryContext.onDone = nullptr;
}

void NewSongDialogContent::makeAndSendSong()
{
    if (working)
        return;

    working = true;
    okButton.setEnabled (false);

    // The song goes to the device whole, as the song viewer sends one; the send outlives this
    // dialog, whose context it reaches only while the dialog is there.
    const auto send = [this] (const juce::ValueTree& song, std::function<void (const juce::Result&)> sent)
    {
        juce::WeakReference<NewSongDialogContent> safe (this);

        SongDeviceSender::sendOnItsOwn (applicationTree, deviceTree, song, {}, [safe, sent] (const juce::Result& result)
        {
            if (safe != nullptr && sent)
                sent (result);
        });
    };

    // This dialog is the question newSong would ask over unsaved changes: it has been answered.
    SongManager::newSong (libraryContext,
                          [] (const juce::String&, SongManager::Hook proceed) { if (proceed) proceed(); },
                          [this] { openOverlayAsync (ViewNames::progressDialog); },
                          [this] { finish(); },
                          send);
}

void NewSongDialogContent::finish()
{
    working = false;
    okButton.setEnabled (true);
    const auto failure = libraryContext.failure;

    if (failure.isEmpty())
    {
        // The overlay goes back two levels: this dialog closes with it, and the line that says
        // the song is on the device comes over the page under them.
        const auto success = libraryContext.success;
        juce::Component::SafePointer<ViewController> controller (findViewController());
        closeViewAsync (ViewNames::progressDialog);

        if (success.isNotEmpty())
            navigateWhenNoProgressIsOnTop (controller.getComponent(), MessageDialogProperties::makeRequest (success));

        return;
    }

    // The overlay alone goes, and the message comes over this dialog, once an overlay that rose
    // over the send's has gone too.
    goBackFromOverlay (ViewNames::progressDialog);

    navigateWhenNoProgressIsOnTop (findViewController(), MessageDialogProperties::makeErrorRequest (failure));
}
