/*
 * Registers the program's views and turns link, firmware and start-up state into navigation on one
 * ViewController. attach hooks the property callbacks and registerViews supplies the controller;
 * until then the prompts return without showing. A firmware offer passes through
 * checkFirmwareUpdateOffer, which may drop or postpone it, to showFirmwareUpdatePrompt, whose
 * button starts the update; upload statuses then come back through onFirmwareUploadStatus, which
 * shows the result. Property callbacks move their navigation to the message thread, and the
 * current view or the stack is checked there so that prompts do not pile up.
 */
#include "app/KiruUiInstance.h"

#include "app/ServiceFirmwareUpdateAccess.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "library/SongLibrary.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/PendingView.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/TutorialsView.h"
#include "ui/framework/UserSettingsView.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/WhatsNewView.h"
#include "ui/library/DeleteDialog.h"
#include "ui/library/DeviceSongsView.h"
#include "ui/library/ExploreView.h"
#include "ui/library/ImageSelectorView.h"
#include "ui/library/MetadataDialog.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"
#include "ui/library/PresetLibraryTileListActionsDialog.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/library/SongLibraryTileListActionsDialog.h"
#include "ui/library/SongLibraryView.h"
#include "ui/perform/ConnectDeviceView.h"
#include "ui/perform/FirmwareUpdateView.h"
#include "ui/perform/OnboardingView.h"
#include "ui/perform/PerformView.h"
#include "ui/perform/PowerOnView.h"
#include "ui/perform/SavePresetDialog.h"
#include "ui/perform/SliderView.h"
#include "ui/share/NewSongDialog.h"
#include "ui/share/OverwriteSongDialog.h"
#include "ui/share/ShareDialog.h"
#include "ui/settings/AudioSettingsDialog.h"
#include "ui/settings/HardwareSettingsDialog.h"
#include "ui/settings/PartSettingsDialog.h"
#include "ui/settings/QuantizationSettingsDialog.h"
#include "ui/settings/TempoDialog.h"
#include "ui/settings/TuningDialog.h"

#include <utility>

namespace
{
    // Milliseconds between two looks at whether the requested share view can open yet.
    constexpr int shareRequestPollMs = 250;

    /** Whether any view on the controller's stack passes the test. */
    bool isOnStack (const ViewController& controller, const std::function<bool (SolvaneView&)>& test)
    {
        for (int i = 0; i < controller.getNumViews(); ++i)
            if (auto* view = controller.getView (i); view != nullptr && test (*view))
                return true;

        return false;
    }

    // A null view gives an empty name, so callers can pass getCurrentView's result without
    // checking it.
    juce::String viewNameOf (const SolvaneView* view)
    {
        return view != nullptr ? view->getViewProperties().getViewName() : juce::String();
    }

    bool isOkCancelPromptTitled (SolvaneView& view, const juce::String& title)
    {
        // The offer and the update results share this one view name, so the name only narrows the
        // search and the title decides. Testing it first also keeps the context from being
        // attached to another view's tree.
        if (view.getViewProperties().getViewName() != ViewNames::okCancelDialog)
            return false;

        OkCancelDialogContext context;
        context.attachExisting (view.getViewProperties().getTree());
        // The tree is invalid when the view carries no such context; that counts as no match.
        return context.getTree().isValid() && context.getTitle() == title;
    }

    bool isRestoringMessage (SolvaneView& view)
    {
        if (view.getViewProperties().getViewName() != ViewNames::messageDialog)
            return false;

        MessageDialogProperties message;
        message.attachExisting (view.getViewProperties().getTree());
        // The message is known by its text alone, so this has to be the same constant that
        // showRestoringDeviceMessage puts into the request.
        return message.getTree().isValid() && message.getMessage() == KiruUiInstance::restoringText;
    }

    /** The onboarding steps, by class or by their registered names (a step's row may still
        hold a stand-in): the offer waits until the user has left them. */
    bool isOnboardingStep (const SolvaneView* view)
    {
        // A null view falls through both tests: its name is empty and the cast gives null, so the
        // answer is false.
        const auto name = viewNameOf (view);
        return dynamic_cast<const OnboardingView*> (view) != nullptr
                || name == ViewNames::powerOn || name == ViewNames::connectDevice || name == ViewNames::firmwareUpdate;
    }
}

// Starts with the service-backed access, so firmwareUpdateAccess is set from the beginning and the
// methods below use it without a null check.
KiruUiInstance::KiruUiInstance (const juce::Identifier& deviceTypeId)
    : UiInstance (deviceTypeId),
      firmwareUpdateAccess (std::make_unique<ServiceFirmwareUpdateAccess>())
{
}

KiruUiInstance::~KiruUiInstance() = default;

void KiruUiInstance::setFirmwareUpdateAccess (std::unique_ptr<FirmwareUpdateAccess> access)
{
    // Null is ignored to keep the pointer set. Replacing destroys the old object, and makeViewRows
    // passes that object to several view factories, so a swap belongs before registerViews.
    if (access != nullptr)
        firmwareUpdateAccess = std::move (access);
}

void KiruUiInstance::attach()
{
    commProperties.attachExisting (runtimeTree);
    // The version passed in is not used: checkFirmwareUpdateOffer reads the current one from
    // commProperties when it runs on the message thread.
    commProperties.onFirmwareVersion = [this] (juce::String) { runOnMessageThread ([this] { checkFirmwareUpdateOffer(); }); };
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        switch (status)
        {
            case ConnectionStatus::dfuMode:
                // Goes straight to the prompt, without checkFirmwareUpdateOffer's tests for a
                // connection, downloaded update information and a newer version. While an update
                // thread runs there is nothing to offer.
                if (! firmwareUpdateAccess->isUpdateThreadRunning())
                    runOnMessageThread ([this] { showFirmwareUpdatePrompt(); });
                break;

            case ConnectionStatus::bootloaderMode:
            case ConnectionStatus::fallbackMode:
                // Not wrapped in runOnMessageThread, because showRestoringDeviceMessage posts its
                // own navigation.
                showRestoringDeviceMessage (viewController.get());
                break;

            case ConnectionStatus::connected:
                // The version comes just before "connected": a feed read before the device came
                // is looked at again now. Not over a prompt (an update's result); over a progress
                // dialog (the synchronising message) the offer waits for it to close.
                runOnMessageThread ([this]
                {
                    if (auto* controller = viewController.get())
                        if (viewNameOf (controller->getCurrentView()) != ViewNames::okCancelDialog)
                            checkFirmwareUpdateOffer();
                });
                break;

            case ConnectionStatus::notConnected:
            case ConnectionStatus::legacyComms:
            default:
                break;
        }
    };
    // Listening is switched on after the handlers are in place, so that a change cannot arrive
    // while one is still unset.
    commProperties.setListening (true);

    firmwareUpdateProperties.attachExisting (runtimeTree);
    // The flag is ignored here too; the check reads isUpdateInfoDownloaded itself, so a change to
    // false ends in its early return and stops a waiting offer.
    firmwareUpdateProperties.onUpdateInfoDownloadedChanged = [this] (bool) { runOnMessageThread ([this] { checkFirmwareUpdateOffer(); }); };
    firmwareUpdateProperties.onUploadStatusChanged = [this] (juce::String status)
    {
        // The status is captured by value: the handler sees the one that was reported, even if the
        // property has changed again before the message thread gets to it.
        runOnMessageThread ([this, status] { onFirmwareUploadStatus (status); });
    };
    firmwareUpdateProperties.setListening (true);

    // The persistent tree holds the communication type, which later decides between an offer with
    // an update button and one that can only be dismissed.
    appProperties.attachExisting (persistentTree);
    deviceProperties.attachExisting (runtimeTree);
}

//==================================================================================================
// The registry

std::vector<KiruUiInstance::ViewRow> KiruUiInstance::makeViewRows()
{
    const auto pending = ViewController::factoryFor<PendingView>();

    // One row per registered view, in this order; a row whose screen is built swaps PendingView
    // for its class.
    return {
        { ViewNames::audioSettings,         ViewController::factoryFor<AudioSettingsDialog>() },
        { ViewNames::connectDevice,         ConnectDeviceView::makeFactory (*firmwareUpdateAccess) },
        { ViewNames::deleteDialog,          ViewController::factoryFor<DeleteDialog>() },
        { ViewNames::deviceSongs,           ViewController::factoryFor<DeviceSongsView>() },
        { ViewNames::explore,               ViewController::factoryFor<ExploreView>() },
        { ViewNames::firmwareUpdate,        FirmwareUpdateView::makeFactory (*firmwareUpdateAccess) },
        { ViewNames::hardwareSettings,      HardwareSettingsDialog::makeFactory (*firmwareUpdateAccess) },
        { ViewNames::songImageSelector,     createImageSelectorView },
        { ViewNames::partSettings,          ViewController::factoryFor<PartSettingsDialog>() },
        { ViewNames::newSongDialog,         ViewController::factoryFor<NewSongDialog>() },
        { ViewNames::okCancelDialog,        ViewController::factoryFor<OkCancelDialogWithContext>() },
        { ViewNames::overwriteSongDialog,   ViewController::factoryFor<OverwriteSongDialog>() },
        { ViewNames::play,                  ViewController::factoryFor<PerformView>() },
        { ViewNames::powerOn,               ViewController::factoryFor<PowerOnView>() },
        { ViewNames::presetListActions,     ViewController::factoryFor<PresetLibraryTileListActionsDialog>() },
        { ViewNames::presets,               ViewController::factoryFor<PresetLibraryView>() },
        { ViewNames::progressDialog,        ViewController::factoryFor<ProgressDialog>() },
        { ViewNames::quantizationSettings,  ViewController::factoryFor<QuantizationSettingsDialog>() },
        { ViewNames::messageDialog,         ViewController::factoryFor<MessageDialog>() },
        { ViewNames::savePresetDialog,      ViewController::factoryFor<SavePresetDialog>() },
        { ViewNames::shareSong,             ViewController::factoryFor<ShareDialog>() },
        // PLAY is the perform page, PRESETS the preset library, SAMPLE the type's sample page.
        { ViewNames::slider,                SliderView::makeFactory (ViewController::factoryFor<PresetLibraryView>(), makeSamplePageFactory()) },
        { ViewNames::songListActions,       ViewController::factoryFor<SongLibraryTileListActionsDialog>() },
        { ViewNames::songs,                 ViewController::factoryFor<SongLibraryView>() },
        { ViewNames::metadataEditor,        ViewController::factoryFor<MetadataDialog<MetadataEditorDialogContent>>() },
        { ViewNames::metadataViewer,        ViewController::factoryFor<MetadataDialog<MetadataViewerDialogContent>>() },
        { ViewNames::editTempo,             ViewController::factoryFor<TempoDialog>() },
        { ViewNames::editKey,               ViewController::factoryFor<TuningDialog>() },
        { ViewNames::tutorials,             ViewController::factoryFor<TutorialsView>() },
        { ViewNames::userSettings,          ViewController::factoryFor<UserSettingsView>() },
        { ViewNames::whatsNew,              ViewController::factoryFor<WhatsNewView>() },
    };
}

ViewController::ViewFactory KiruUiInstance::makeSamplePageFactory()
{
    // The page handed to the slider's SAMPLE place; here it is the pending screen.
    return ViewController::factoryFor<PendingView>();
}

void KiruUiInstance::registerViews (ViewController& controller)
{
    // Kept for the methods that navigate later. They fetch it anew on each call and give up when
    // it is null.
    viewController = &controller;

    // The temporary vector lives until the loop ends, so the factories can be moved out of its
    // rows.
    for (auto& row : makeViewRows())
        controller.registerView (row.name, std::move (row.factory));
}

juce::String KiruUiInstance::getStartViewSetting()
{
    // An unset variable reads as empty, which getInitialViewName takes as no request.
    return juce::SystemStats::getEnvironmentVariable ("SOLVANE_START_VIEW", {});
}

// Without a setting the base class chooses. A registered name is returned as it is, except
// shareSong, which becomes the play view with the share view opened over it later. An unknown name
// is logged and gives an empty result. registerViews has to come first, or every name counts as
// unknown.
juce::String KiruUiInstance::getInitialViewName()
{
    const auto startView = getStartViewSetting();

    if (startView.isEmpty())
        return UiInstance::getInitialViewName();

    if (viewController != nullptr && viewController->isRegistered (startView))
    {
        if (startView != ViewNames::shareSong)
            return startView;

        // The share view needs a song in its request, so it cannot be the first view by name
        // alone. If the device or the song is not there yet, the ticker takes over the asking.
        if (! openShareRequestWhenReady())
            shareRequestTicker.start (shareRequestPollMs);
        return ViewNames::play;
    }

    VeltLogger::log ("KiruUiInstance", "SOLVANE_START_VIEW names no registered view: \"" + startView + "\"");
    return {};
}

// Opens the share view for the device's current song once the link, the library entry and the view
// stack are ready. False means nothing was done and the question can be asked again.
bool KiruUiInstance::openShareRequestWhenReady()
{
    auto* controller = viewController.get();
    SongLibrary library;
    library.attachExisting (runtimeTree);
    // Looked up each time: the link state's tree may be made after this instance attached.
    CommProperties link;
    link.attachExisting (runtimeTree);

    // The library's entry of the song the device names: its file holds the loops, which the
    // edit buffer of a device that stores its songs as files only gets from a song pull.
    const auto current = SongEntry (songEntryTreeOf (runtimeTree)).getName();
    // A device that names no song, or a song the library does not have, gives an invalid tree and
    // so a false return below.
    const auto song = current.isNotEmpty() ? songEntryTreeOf (library.findByName (current)) : juce::ValueTree();

    // Over the start view alone: the synchronising message of a device found just now goes first.
    if (controller == nullptr || controller->getNumViews() != 1 || ! link.isConnected() || ! song.isValid())
        return false;

    // The request is met once; a ticker left running would open a second share view after the user
    // had come back to the start view.
    shareRequestTicker.stop();
    // Posted: when asked from getInitialViewName, the home view under it opens first.
    juce::WeakReference<ViewController> safeController (controller);
    // The controller is held weakly because it may be gone when the call runs. The captured song
    // is a ValueTree, which shares its node by reference count, so it outlives the local library
    // object.
    juce::MessageManager::callAsync ([safeController, song]
    {
        if (auto* target = safeController.get())
            target->navigateTo (SongEntryContext::makeViewTree (ViewNames::shareSong, SongEntry (song).getUuid(), song,
                                                               SolvaneViewProperties::goBackTwice));
    });
    // True says that the navigation is posted, not that the view is already open.
    return true;
}

//==================================================================================================
// The firmware prompts

void KiruUiInstance::checkFirmwareUpdateOffer()
{
    auto* controller = viewController.get();

    // The null test stands first because the later conditions are skipped once one holds. The
    // offer needs a controller, no running update, a connected device, downloaded update
    // information and a version newer than the installed one.
    if (controller == nullptr || firmwareUpdateAccess->isUpdateThreadRunning()
         || ! commProperties.isConnected() || ! firmwareUpdateProperties.isUpdateInfoDownloaded()
         || ! firmwareUpdateAccess->isNewerThanInstalled (commProperties.getFirmwareVersion()))
    {
        // A waiting offer is dropped when its grounds have gone. A later version, download or
        // connected callback starts the check afresh.
        waitingOfferTicker.stop();
        return;
    }

    // The welcome steps offer the update themselves (step 03).
    if (isOnboardingStep (controller->getCurrentView()))
    {
        waitingOfferTicker.stop();
        return;
    }

    // Under the synchronising message the offer waits, and is looked at again until it closes.
    if (viewNameOf (controller->getCurrentView()) == ViewNames::progressDialog)
    {
        // Several callbacks can arrive under the same dialog; a ticker that already runs is left
        // as it is.
        if (! waitingOfferTicker.isRunning())
            waitingOfferTicker.start (waitingOfferPollMs);

        return;
    }

    // Stopped before prompting: the wait is over even if showFirmwareUpdatePrompt finds an offer
    // already on the stack and adds none.
    waitingOfferTicker.stop();
    showFirmwareUpdatePrompt();
}

juce::String KiruUiInstance::makeOfferText (const juce::String& installed, const juce::String& offered, bool overSerial)
{
    // A version without a digit from 1 to 9, such as "0.0.0" or an empty one, counts as unknown.
    // With "1.2.0" installed and "1.3.0" offered the text begins "Kiru has 1.2.0; version 1.3.0 is
    // available."; with "0.0.0" it is "Version 1.3.0 is available."
    const auto known = installed.containsAnyOf ("123456789");
    const auto versions = known && offered.isNotEmpty() ? "Kiru has " + installed + "; version " + offered + " is available."
                        : known                         ? "Kiru has firmware " + installed + "."
                        : offered.isNotEmpty()          ? "Version " + offered + " is available."
                                                        : juce::String();
    const auto what = overSerial ? juce::String ("Update to make sure Kiru sounds as good as it possibly can.")
                                 : juce::String ("Connect Kiru to the desktop app via USB to update.");
    // With neither version to name, the advice stands alone and no empty first line is left above
    // it.
    return versions.isEmpty() ? what : versions + "\n" + what;
}

std::function<void()> KiruUiInstance::makeStartUpdateAction()
{
    // Serves both GET IT and RETRY. If the request is refused, no progress dialog follows to clear
    // the prompt, so the action has to take it away itself. The controller is looked up when the
    // button is pressed, not when the action is made.
    return [this]
    {
        // The prompt's own close is "dontGoBack": with a request taken, the progress dialog's
        // "goBackTwice" removes the prompt with the result.
        if (! startFirmwareUpdate())
            if (auto* controller = viewController.get())
                controller->goBack (false);
    };
}

void KiruUiInstance::showFirmwareUpdatePrompt()
{
    auto* controller = viewController.get();

    if (controller == nullptr)
        return;

    // A second offer would stack over the first, and one under a progress dialog would leave
    // that overlay behind it for good.
    if (viewNameOf (controller->getCurrentView()) == ViewNames::progressDialog
         || isOnStack (*controller, [] (SolvaneView& view) { return isOkCancelPromptTitled (view, offerTitle); }))
        return;

    // Declared as std::function, not auto, because makeOkCancelRequest is given its address and a
    // pointer to a lambda would not convert.
    const std::function<void()> nothing = [] {};
    const auto overSerial = appProperties.getCommType() == CommType::serialCommType;
    const auto text = makeOfferText (commProperties.getFirmwareVersion(), firmwareUpdateAccess->getLatestVersion(), overSerial);
    // The line break between versions and advice becomes a space, to keep the log entry on one
    // line.
    VeltLogger::log ("KiruUiInstance", "Offering the firmware update: " + text.replace ("\n", " "));

    if (overSerial)
    {
        // GET IT leaves the prompt in place for the update to clear, while NOT RIGHT NOW simply
        // goes back one view.
        const auto getIt = makeStartUpdateAction();
        controller->navigateTo (makeOkCancelRequest (offerTitle, text, "GET IT", &getIt, "NOT RIGHT NOW", &nothing,
                                                     SolvaneViewProperties::dontGoBack, SolvaneViewProperties::goBackOnce));
        return;
    }

    // Without the serial link there is no update to start from here: the text asks for USB, and
    // the single button only closes the prompt.
    controller->navigateTo (makeOkCancelRequest (offerTitle, text, "DISMISS", &nothing, {}, nullptr,
                                                 SolvaneViewProperties::goBackOnce, SolvaneViewProperties::goBackOnce));
}

bool KiruUiInstance::startFirmwareUpdate()
{
    // Returns whether the request was taken. The port name is read at this moment, so a retry uses
    // the port known then and not the one from the first attempt.
    return firmwareUpdateAccess->startRequest ({ viewController.get(), runtimeTree,
                                                 firmwareUpdateProperties.getSerialPortName(), {} });
}

void KiruUiInstance::onFirmwareUploadStatus (juce::String status)
{
    auto* controller = viewController.get();

    if (controller == nullptr)
        return;

    // Does nothing, yet as a std::function it is not empty. showOkCancelPrompt therefore treats it
    // as a real action and keeps the navigateOut it was given.
    const auto nothing = [] {};

    // An offer waiting for the update's own progress dialog would come over its result.
    if (FirmwareUpdateProperties::Status::isFinal (status))
        waitingOfferTicker.stop();

    // Three results lead to a prompt; other statuses pass through without any navigation.
    if (status == FirmwareUpdateProperties::Status::uploadSuccessful)
    {
        // An OK/cancel prompt already on top is left alone, so a repeated success does not stack a
        // second one. After an update started from the offer, going back twice removes the result
        // and the offer beneath it.
        if (viewNameOf (controller->getCurrentView()) != ViewNames::okCancelDialog)
            showOkCancelPrompt ("Firmware Update Successful", {}, "OK", nothing, {}, {}, SolvaneViewProperties::goBackTwice);
    }
    else if (status == FirmwareUpdateProperties::Status::uploadCanceled)
    {
        showOkCancelPrompt ("Firmware Update Canceled", {}, "OK", nothing, {}, {}, SolvaneViewProperties::goBackTwice);
    }
    else if (status == FirmwareUpdateProperties::Status::uploadFailed)
    {
        // The reason, as the update log has it, where the user acted.
        const auto reason = firmwareUpdateAccess->getLastError();
        VeltLogger::log ("KiruUiInstance", "Firmware Update Failed: " + reason);

        // A retry makes sense only while the device is connected. RETRY uses dontGoBack because
        // the start action clears the prompt or leaves that to the new update; without a
        // connection the user gets the advice to reconnect and a plain OK.
        if (commProperties.isConnected())
            showOkCancelPrompt ("Firmware Update Failed", reason, "RETRY", makeStartUpdateAction(), "CANCEL", nothing,
                                SolvaneViewProperties::dontGoBack);
        else
            showOkCancelPrompt ("Firmware Update Failed",
                                "Please reconnect to your Kiru and retry." + (reason.isEmpty() ? juce::String() : "\n" + reason),
                                "OK", nothing, {}, {}, SolvaneViewProperties::goBackTwice);
    }
}

void KiruUiInstance::showOkCancelPrompt (juce::String title, juce::String description, juce::String okText,
                                         std::function<void()> okAction, juce::String cancelText,
                                         std::function<void()> cancelAction, int navigateOut)
{
    auto* controller = viewController.get();

    if (controller == nullptr)
        return;

    // Done before navigating, so that the result does not open on top of the progress dialog.
    closeProgressDialog (*controller, runtimeTree);

    // With no action to run, the button's one job is to close the prompt, so the caller's
    // navigateOut is overruled; dontGoBack, for one, would leave the prompt standing.
    if (! okAction)
        navigateOut = SolvaneViewProperties::goBackOnce;

    // An empty cancelAction is passed on as null, which is how a prompt without a cancel choice is
    // requested.
    controller->navigateTo (makeOkCancelRequest (title, description, okText, &okAction, cancelText,
                                                 cancelAction ? &cancelAction : nullptr, navigateOut));
}

// Builds the request where it is called and leaves the check for duplicates and the navigation to
// the message thread.
void showRestoringDeviceMessage (ViewController* controller)
{
    if (controller == nullptr)
        return;

    SolvaneViewProperties request (ViewNames::messageDialog, true);
    MessageDialogProperties message;
    // Writes the message into the request's own tree, where isRestoringMessage later looks for it.
    message.attachOrCreate (request.getTree());
    message.setDialogType (MessageDialogProperties::error);
    message.setMessage (KiruUiInstance::restoringText);

    juce::WeakReference<ViewController> weakController (controller);
    // Taken out because request is a local object; the tree handle keeps the shared node alive
    // until the posted call runs.
    const auto requestTree = request.getTree();

    // The stack is searched inside the posted call and not before it: two pulses in quick
    // succession would otherwise both find no message and both open one.
    runOnMessageThread ([weakController, requestTree]
    {
        auto* target = weakController.get();

        // Each pulse would stack another copy of the same message.
        if (target == nullptr || isOnStack (*target, [] (SolvaneView& view) { return isRestoringMessage (view); }))
            return;

        target->navigateTo (requestTree);
    });
}
