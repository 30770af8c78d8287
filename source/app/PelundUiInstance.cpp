#include "app/PelundUiInstance.h"

#include "ui/perform/SampleViews.h"

PelundUiInstance::PelundUiInstance (const juce::Identifier& deviceTypeId)
    : KiruUiInstance (deviceTypeId)
{
}

void PelundUiInstance::registerViews (ViewController& controller)
{
    KiruUiInstance::registerViews (controller);
    registerSampleViews (controller);
}
