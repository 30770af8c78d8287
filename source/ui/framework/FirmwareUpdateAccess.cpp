/*
 * Forwards the views' questions and requests to the firmware service. The queries call static
 * functions and so need no service object here, while startRequest goes through
 * runFirmwareUpdateRequest, which obtains the instance.
 */
#include "ui/framework/FirmwareUpdateAccess.h"

#include "firmware/service/FirmwareUpdaterService.h"

bool ServiceFirmwareUpdateAccess::isUpdateThreadRunning() const
{
    return FirmwareUpdaterService::isUpdateThreadRunning();
}

bool ServiceFirmwareUpdateAccess::isNewerThanInstalled (const juce::String& installedVersion) const
{
    return FirmwareUpdaterService::isNewerListedThan (installedVersion);
}

bool ServiceFirmwareUpdateAccess::startRequest (const FirmwareUpdateRequest& request)
{
    return runFirmwareUpdateRequest (request);
}

juce::String ServiceFirmwareUpdateAccess::getLastError() const
{
    return FirmwareUpdaterService::getLastErrorOfInstance();
}
