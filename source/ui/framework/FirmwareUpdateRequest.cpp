/*
 * Hands an update request to the firmware service and, once it is accepted, opens the progress
 * dialog for it.
 */
#include "ui/framework/FirmwareUpdateRequest.h"

#include "firmware/service/FirmwareUpdaterService.h"
#include "ui/framework/ProgressDialog.h"

bool runFirmwareUpdateRequest (const FirmwareUpdateRequest& request)
{
    auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});

    // Asked before any dialog opens, so that a refusal returns false without leaving a progress
    // display for a job that never began.
    if (! service.startRequestedUpdate (request.serialPortName, request.files))
        return false;

    showProgressDialog (request.controller, request.deviceTree, "Updating Firmware", 1);
    return true;
}

bool startFirmwareUpdateRequest (ViewController* controller, juce::ValueTree deviceTree,
                                 const juce::String& serialPortName, const juce::StringArray& files)
{
    return runFirmwareUpdateRequest ({ controller, std::move (deviceTree), serialPortName, files });
}
