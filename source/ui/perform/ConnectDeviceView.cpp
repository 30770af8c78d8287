/*
 * Waits for a device and then moves the onboarding on by itself, or at once when the forward
 * button is pressed. A reported firmware version leads to firmwareVersionChanged, which continues
 * only if this step is on top and the device is connected. If just the connection is lacking, a
 * flag remembers the version and the connected callback runs the same check again. Both ways end
 * in continueAfterConnect, which picks the next view.
 */
#include "ui/perform/ConnectDeviceView.h"

#include "ui/framework/Pictures.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/RunOnComponent.h"

#include <utility>

ConnectDeviceView::ConnectDeviceView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                      FirmwareUpdateAccess& access)
    : OnboardingViewCanGoBack (std::move (descriptor), std::move (application), std::move (device)),
      firmwareUpdates (access),
      illustration (Pictures::createDrawable (heroConnect), juce::Colour (discColour))
{
    addAndMakeVisible (illustration);

    commProperties.onFirmwareVersion = [this] (juce::String)
        { runOnComponent (*this, [] (ConnectDeviceView& view) { view.firmwareVersionChanged(); }); };
    // The link announces a device's version just before it reports the device connected: that
    // version is checked once the connection it came with is in.
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        runOnComponent (*this, [status] (ConnectDeviceView& view)
        {
            // The exchange clears the flag as it reads it, so one early version continues the
            // steps at most once. Other statuses leave the flag set, because the left side of the
            // test fails first.
            if (status == ConnectionStatus::connected && std::exchange (view.versionAwaitsConnection, false))
                view.firmwareVersionChanged();
        });
    };
    commProperties.setListening (true);

    setUpArrowButton (getBackButton(), "prev", paginationLeft, [this]
    {
        if (auto* controller = findViewController(); controller != nullptr && canGoBack())
            controller->goBack (false);
    });
    setUpArrowButton (getForwardButton(), "next", paginationRight, [this] { continueAfterConnect(); });
    setContent ("02", "Connect Device", "Please connect your Kiru using the USB cable.", juce::Colours::white);
}

ViewController::ViewFactory ConnectDeviceView::makeFactory (FirmwareUpdateAccess& access)
{
    // The access is captured by reference and must outlive the factory and the views it makes.
    return [&access] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<ConnectDeviceView> (std::move (descriptor), std::move (application), std::move (device), access);
    };
}

void ConnectDeviceView::firmwareVersionChanged()
{
    auto* controller = findViewController();

    // Only while this step is on top (not under a dialog) and the device is connected.
    if (controller == nullptr || controller->getCurrentView() == nullptr
         || controller->getCurrentView()->getViewProperties().getViewName() != ViewNames::connectDevice)
        return;

    if (commProperties.getConnectedStatus() != ConnectionStatus::connected)
    {
        versionAwaitsConnection = true;
        return;
    }

    continueAfterConnect();
}

// The forward button comes here without the connection test, so the version compared is whatever
// the device tree holds at that moment.
void ConnectDeviceView::continueAfterConnect()
{
    if (firmwareUpdates.isNewerThanInstalled (commProperties.getFirmwareVersion()))
    {
        navigateTo (ViewNames::firmwareUpdate, SolvaneViewProperties::easeRight);
        return;
    }

    leaveSteps();
}
