#pragma once

#include "ui/framework/FirmwareUpdateAccess.h"

/** The program's FirmwareUpdateAccess: the firmware update service's non-creating queries and
    runFirmwareUpdateRequest. Without a service every query is false or empty. It lives with the program,
    not with the views, so that the view libraries never link the update service. Message
    thread. */
class ServiceFirmwareUpdateAccess : public FirmwareUpdateAccess
{
public:
    bool isUpdateThreadRunning() const override;
    bool isNewerThanInstalled (const juce::String& installedVersion) const override;
    juce::String getLatestVersion() const override;
    bool wasFeedRead() const override;
    bool startRequest (const FirmwareUpdateRequest& request) override;
    juce::String getLastError() const override;
};

/** Hands the request to the firmware update service (which must have been made by the device
    instance) and, when the service took it, shows "Updating Firmware" through showProgressDialog.
    A request refused because a job runs changes nothing and opens no dialog; a refused file ends
    with the "Upload Failed" status. Returns whether a job started. Message thread. */
bool runFirmwareUpdateRequest (const FirmwareUpdateRequest& request);

/** runFirmwareUpdateRequest of a request made of the arguments. */
bool startFirmwareUpdateRequest (ViewController* controller, juce::ValueTree deviceTree,
                                 const juce::String& serialPortName, const juce::StringArray& files = {});
