#pragma once

#include "firmware/service/FirmwareInstallSequence.h"
#include "firmware/service/FirmwareInstaller.h"

/** The installer of a job: the install sequence with the chips' updater utilities and the flashing
    tools the program carries (FirmwareInstallSequence), run on the service thread. The options
    replace the system's drives, clock or tool check, for tests; by default the sequence's own. */
class FlashingFirmwareInstaller : public FirmwareInstaller
{
public:
    FlashingFirmwareInstaller() = default;
    explicit FlashingFirmwareInstaller (FirmwareInstallSequence::Options sequenceOptions) : options (std::move (sequenceOptions)) {}

    void installUpdate (FirmwareUpdaterService& service) override;

private:
    FirmwareInstallSequence::Options options;
};
