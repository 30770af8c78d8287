#pragma once

#include "firmware/service/FirmwareInstaller.h"

/** The installer of a job: the install sequence with the chips' updater utilities and the flashing
    tools the program carries (FirmwareInstallSequence), run on the service thread. */
class FlashingFirmwareInstaller : public FirmwareInstaller
{
public:
    void installUpdate (FirmwareUpdaterService& service) override;
};
