#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/instances/UiInstance.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "ui/framework/FirmwareUpdateAccess.h"

/**
    The screens of "KiruType": the wrappers its views share and the registry of its views.

    attach binds the link state, the firmware-update state and the device state to the device tree
    and the application settings to the application tree, creating nothing: a wrapper whose tree is
    missing stays unbound. registerViews keeps the controller (it is not owned) and registers every
    view of the generation under its name of ViewNames. Message thread only.
*/
class KiruUiInstance : public UiInstance
{
public:
    explicit KiruUiInstance (const juce::Identifier& deviceTypeId);
    ~KiruUiInstance() override;

    void attach() override;
    void registerViews (ViewController& viewController) override;

    /** The view SOLVANE_START_VIEW names when it is set, registered and registerViews has run;
        an unregistered name is logged and gives the empty name (no view opens). Unset: the
        welcome screen or "Slider", as the base says. */
    juce::String getInitialViewName() override;

    /** SOLVANE_START_VIEW: the view to open first in place of the usual one (empty when unset). */
    static juce::String getStartViewSetting();

    /** The controller registerViews was given; null before. */
    ViewController* getViewController() const noexcept      { return viewController; }

protected:
    FirmwareUpdateProperties firmwareUpdateProperties;
    CommProperties commProperties;
    ViewController* viewController = nullptr;
    KiruAppProperties appProperties;
    KiruDeviceProperties deviceProperties;
    ServiceFirmwareUpdateAccess firmwareUpdateAccess;
};
