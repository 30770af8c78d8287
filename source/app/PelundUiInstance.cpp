#include "app/PelundUiInstance.h"

#include "ui/framework/PendingView.h"
#include "ui/framework/ViewNames.h"

PelundUiInstance::PelundUiInstance (const juce::Identifier& deviceTypeId)
    : KiruUiInstance (deviceTypeId)
{
}

void PelundUiInstance::registerViews (ViewController& controller)
{
    KiruUiInstance::registerViews (controller);
    controller.registerView (ViewNames::sample, ViewController::factoryFor<PendingView>());
}
