/*
 * Builds the context before the sequence that uses it; both last for one call.
 */
#include "firmware/service/FlashingFirmwareInstaller.h"

#include "firmware/service/ServiceInstallContext.h"

void FlashingFirmwareInstaller::installUpdate (FirmwareUpdaterService& service)
{
    ServiceInstallContext context (service);
    FirmwareInstallSequence (context, options).installUpdate();
}
