#include "ui/perform/StartViews.h"

#include "ui/framework/ViewNames.h"
#include "ui/perform/ConnectDeviceView.h"
#include "ui/perform/FirmwareUpdateView.h"
#include "ui/perform/PowerOnView.h"

void registerStartViews (ViewController& controller, FirmwareUpdateAccess& firmwareUpdates,
                         SliderView::PageFactory presetsPage, SliderView::PageFactory samplePage)
{
    controller.registerView ({
        { ViewNames::slider,        SliderView::makeFactory (std::move (presetsPage), std::move (samplePage)) },
        { ViewNames::powerOn,       ViewController::factoryFor<PowerOnView>() },
        { ViewNames::connectDevice, ConnectDeviceView::makeFactory (firmwareUpdates) },
        { ViewNames::firmwareUpdate, FirmwareUpdateView::makeFactory (firmwareUpdates) },
    });
}
