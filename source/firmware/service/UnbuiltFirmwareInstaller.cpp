/*
 * Hands the service one fixed message and returns without an install sequence.
 */
#include "firmware/service/UnbuiltFirmwareInstaller.h"

#include "firmware/service/FirmwareUpdaterService.h"

void UnbuiltFirmwareInstaller::installUpdate (FirmwareUpdaterService& service)
{
    service.reportError (notBuiltMessage);
}
