#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/instances/UiInstance.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "shell/Ticker.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/ViewController.h"

#include <memory>
#include <vector>

/**
    The screens of "KiruType": the wrappers its views share, the registry of its views and the
    firmware prompts.

    attach binds the link state, the firmware-update state and the device state to the device tree
    and the application settings to the application tree, creating nothing (a wrapper whose tree is
    missing stays unbound), and installs the callbacks that open the prompts: a new firmware
    version or downloaded feed runs the offer check, a device in its DFU bootloader opens the offer,
    a device restored from its update or fallback volume (connectedStatus 5 or 6, pulsed) shows
    the restoring message, and the final upload statuses open the result prompts.

    registerViews keeps a weak reference to the controller (it is not owned) and registers the
    rows of makeViewRows in order. Every tree callback arrives on the message thread, as does
    everything here.
*/
class KiruUiInstance : public UiInstance
{
public:
    /** One registered view: its name of ViewNames and its factory. */
    struct ViewRow
    {
        const char* name;
        ViewController::ViewFactory factory;
    };

    explicit KiruUiInstance (const juce::Identifier& deviceTypeId);
    ~KiruUiInstance() override;

    void attach() override;
    void registerViews (ViewController& viewController) override;

    /** The 31 views of both generations, in registration order. Screens not built yet are a
        PendingView headed by their name. */
    std::vector<ViewRow> makeViewRows();

    /** The view SOLVANE_START_VIEW names when it is set, registered and registerViews has run;
        an unregistered name is logged and gives the empty name (no view opens). Unset: the
        welcome screen or "Slider", as the base says.

        "Share Song" is the perform page's request, and a share dialog needs its song: the start
        view is the perform page ("PLAY"), and "Share Song" opens over it once (NavigateOut "goBackTwice") when the
        device is connected, nothing is open over the start view, and the library holds a song of
        the name of the device's current song, with that library song (openShareRequestWhenReady). */
    juce::String getInitialViewName() override;

    /** Opens the pending "Share Song" request when it can (above); whether it did. */
    bool openShareRequestWhenReady();

    /** SOLVANE_START_VIEW: the view to open first in place of the usual one (empty when unset). */
    static juce::String getStartViewSetting();

    /** The controller registerViews was given; null before and once it is gone. */
    ViewController* getViewController() const noexcept      { return viewController.get(); }

    /** Replaces the program's access to the firmware update service (tests hand in a fake).
        Before registerViews: the steps registered there keep the access they were given. */
    void setFirmwareUpdateAccess (std::unique_ptr<FirmwareUpdateAccess> access);
    FirmwareUpdateAccess& getFirmwareUpdateAccess() noexcept { return *firmwareUpdateAccess; }

    //==============================================================================================
    // The firmware prompts

    /** Offers the update when the device is connected, the feed is downloaded and lists a newer
        firmware than the device's, no update job runs, and neither an onboarding step nor the
        offer itself is on top of the stack. Under a "Progress Dialog" (the synchronising message)
        the offer waits: the check runs again every waitingOfferPollMs until the dialog has gone
        (then the offer shows) or the offer no longer applies; a final upload status ends the
        wait. */
    void checkFirmwareUpdateOffer();

    /** The offer's text: the installed version (when the device reported one) and the offered
        one (when known) on a first line, then what to do over the link. */
    static juce::String makeOfferText (const juce::String& installed, const juce::String& offered, bool overSerial);

    /** Whether an offer waits for a progress dialog to close (above). */
    bool isOfferWaiting() const                 { return waitingOfferTicker.isRunning(); }
    /** Replaces the waiting offer's timer by a manual source (tests). */
    ManualTickSource& useManualOfferTicks()     { return waitingOfferTicker.useManualSource(); }

    /** "Firmware Update Available": over the serial link GET IT starts the update and leaves the
        offer under the progress dialog, NOT RIGHT NOW closes it; over any other link only DISMISS.
        Nothing while an offer is already on the stack. */
    void showFirmwareUpdatePrompt();

    /** Starts the update of the newest firmware over the update state's serial port; whether the
        service took the request. */
    bool startFirmwareUpdate();

    /** The result prompt of a final upload status; every other status is ignored. */
    void onFirmwareUploadStatus (juce::String status);

    /** Closes the progress dialog on top, then opens one ok/cancel prompt. `navigateOut` is the
        OK button's close; the cancel button, when offered, goes back once. */
    void showOkCancelPrompt (juce::String title, juce::String description, juce::String okText,
                             std::function<void()> okAction, juce::String cancelText, std::function<void()> cancelAction,
                             int navigateOut);

    static inline const juce::String offerTitle { "Firmware Update Available" };
    static constexpr int waitingOfferPollMs = 250;
    static inline const juce::String restoringText { "Restoring Kiru 2 to normal operation.\nPlease wait while it restarts." };

protected:
    /** The start view's SAMPLE page: a PendingView here, the sample page where the type has one. */
    virtual ViewController::ViewFactory makeSamplePageFactory();

    FirmwareUpdateProperties firmwareUpdateProperties;
    CommProperties commProperties;
    juce::WeakReference<ViewController> viewController;
    KiruAppProperties appProperties;
    KiruDeviceProperties deviceProperties;
    std::unique_ptr<FirmwareUpdateAccess> firmwareUpdateAccess;

private:
    // Looks for the current song of a pending "Share Song" start view until it has opened.
    Ticker shareRequestTicker { [this] { openShareRequestWhenReady(); } };
    // Looks again at an offer that waits for a progress dialog to close.
    Ticker waitingOfferTicker { [this] { checkFirmwareUpdateOffer(); } };

    /** The OK action of a prompt that stays open under the progress dialog its request opens
        ("dontGoBack"): a refused request opened nothing, so it closes the prompt itself. */
    std::function<void()> makeStartUpdateAction();
};

/** Shows "Restoring Kiru 2 to normal operation." as an error message over the controller's views,
    unless that message is on its stack already. Nothing without a controller. */
void showRestoringDeviceMessage (ViewController* controller);
