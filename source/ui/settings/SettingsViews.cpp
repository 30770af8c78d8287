/*
 * Ties each settings view name to a factory from which the controller can make the dialog. Five
 * entries use the common factoryFor template; the hardware dialog also needs the firmware access,
 * so its own makeFactory supplies the factory.
 */
#include "ui/settings/SettingsViews.h"

#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/AudioSettingsDialog.h"
#include "ui/settings/HardwareSettingsDialog.h"
#include "ui/settings/PartSettingsDialog.h"
#include "ui/settings/QuantizationSettingsDialog.h"
#include "ui/settings/TempoDialog.h"
#include "ui/settings/TuningDialog.h"

void registerSettingsViews (ViewController& controller, FirmwareUpdateAccess& firmwareAccess)
{
    // A new settings dialog needs its entry here, under the ViewNames constant by which it is
    // requested.
    controller.registerView ({
        { ViewNames::audioSettings,        ViewController::factoryFor<AudioSettingsDialog>() },
        { ViewNames::quantizationSettings, ViewController::factoryFor<QuantizationSettingsDialog>() },
        { ViewNames::partSettings,         ViewController::factoryFor<PartSettingsDialog>() },
        { ViewNames::editTempo,            ViewController::factoryFor<TempoDialog>() },
        { ViewNames::editKey,              ViewController::factoryFor<TuningDialog>() },
        { ViewNames::hardwareSettings,     HardwareSettingsDialog::makeFactory (firmwareAccess) },
    });
}
