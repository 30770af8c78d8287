/*
 * Adds the sample page to the inherited screens, once as a view registered under its own name and
 * once through the factory hook it overrides.
 */
#include "app/PelundUiInstance.h"

#include "ui/framework/ViewNames.h"
#include "ui/perform/SampleView.h"

PelundUiInstance::PelundUiInstance (const juce::Identifier& deviceTypeId)
    : KiruUiInstance (deviceTypeId)
{
}

void PelundUiInstance::registerViews (ViewController& controller)
{
    KiruUiInstance::registerViews (controller);
    controller.registerView (ViewNames::sample, ViewController::factoryFor<SampleView>());
}

ViewController::ViewFactory PelundUiInstance::makeSamplePageFactory()
{
    return makeSampleView;
}
