#pragma once

#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/perform/SliderView.h"

/** Registers the start view ("Slider", its PRESETS and SAMPLE pages from the given factories) and
    the first-run steps ("PowerOnView", "ConnectDeviceView", "FirmwareUpdateView", the last two
    asking `firmwareUpdates`, which must outlive the controller's use of them). */
void registerStartViews (ViewController& controller, FirmwareUpdateAccess& firmwareUpdates,
                         SliderView::PageFactory presetsPage, SliderView::PageFactory samplePage);
