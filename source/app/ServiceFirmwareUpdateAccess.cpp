/*
 * Answers questions about firmware updates by forwarding them to the update service, and starts
 * updates through the service's instance. Both ways of starting one, the class method and the free
 * function with separate arguments, end in runFirmwareUpdateRequest.
 */
#include "app/ServiceFirmwareUpdateAccess.h"

#include "firmware/service/FirmwareUpdaterService.h"
#include "ui/framework/ProgressDialog.h"

bool ServiceFirmwareUpdateAccess::isUpdateThreadRunning() const
{
    return FirmwareUpdaterService::isUpdateThreadRunning();
}

bool ServiceFirmwareUpdateAccess::isNewerThanInstalled (const juce::String& installedVersion) const
{
    return FirmwareUpdaterService::isNewerListedThan (installedVersion);
}

juce::String ServiceFirmwareUpdateAccess::getLatestVersion() const
{
    return FirmwareUpdaterService::getLatestListedVersion();
}

bool ServiceFirmwareUpdateAccess::wasFeedRead() const
{
    return FirmwareUpdaterService::hasReadItsFeed();
}

bool ServiceFirmwareUpdateAccess::startRequest (const FirmwareUpdateRequest& request)
{
    return runFirmwareUpdateRequest (request);
}

juce::String ServiceFirmwareUpdateAccess::getLastError() const
{
    return FirmwareUpdaterService::getLastErrorOfInstance();
}

bool runFirmwareUpdateRequest (const FirmwareUpdateRequest& request)
{
    auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});

    // The service is asked first: a refusal returns false with no progress dialog opened, so the
    // caller's own prompt is still on top.
    if (! service.startRequestedUpdate (request.serialPortName, request.files))
        return false;

    showProgressDialog (request.controller, request.deviceTree, "Updating Firmware", 1);
    return true;
}

bool startFirmwareUpdateRequest (ViewController* controller, juce::ValueTree deviceTree,
                                 const juce::String& serialPortName, const juce::StringArray& files)
{
    // The values are matched by position, so their order here must follow the request's own.
    return runFirmwareUpdateRequest ({ controller, std::move (deviceTree), serialPortName, files });
}
