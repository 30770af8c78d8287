#include "app/PelundUiInstance.h"

PelundUiInstance::PelundUiInstance (const juce::Identifier& deviceTypeId)
    : KiruUiInstance (deviceTypeId)
{
}

void PelundUiInstance::registerViews (ViewController& controller)
{
    KiruUiInstance::registerViews (controller);
    // The sample page registers here once it lands.
}
