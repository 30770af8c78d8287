#include "app/KiruUiInstance.h"

#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryViews.h"
#include "ui/perform/PerformView.h"
#include "ui/settings/SettingsViews.h"
#include "ui/share/ShareViews.h"

#include <utility>
#include <vector>

KiruUiInstance::KiruUiInstance (const juce::Identifier& deviceTypeId)
    : UiInstance (deviceTypeId)
{
}

KiruUiInstance::~KiruUiInstance() = default;

void KiruUiInstance::attach()
{
    commProperties.attachExisting (runtimeTree);
    firmwareUpdateProperties.attachExisting (runtimeTree);
    appProperties.attachExisting (persistentTree);
    deviceProperties.attachExisting (runtimeTree);
}

void KiruUiInstance::registerViews (ViewController& controller)
{
    viewController = &controller;

    // Each view library adds its rows here as it lands; a name not yet registered opens nothing.
    const std::vector<std::pair<const char*, ViewController::ViewFactory>> views {
        { ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>() },
        { ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>() },
        { ViewNames::messageDialog,  ViewController::factoryFor<MessageDialog>() },
        { ViewNames::play,           ViewController::factoryFor<PerformView>() },
    };

    for (const auto& [name, factory] : views)
        controller.registerView (name, factory);

    registerShareViews (controller);
    registerLibraryViews (controller);
    registerSettingsViews (controller, firmwareUpdateAccess);
}

juce::String KiruUiInstance::getStartViewSetting()
{
    return juce::SystemStats::getEnvironmentVariable ("SOLVANE_START_VIEW", {});
}

juce::String KiruUiInstance::getInitialViewName()
{
    const auto startView = getStartViewSetting();

    if (startView.isEmpty())
        return UiInstance::getInitialViewName();

    if (viewController != nullptr && viewController->isRegistered (startView))
        return startView;

    VeltLogger::log ("KiruUiInstance", "SOLVANE_START_VIEW names no registered view: \"" + startView + "\"");
    return {};
}
