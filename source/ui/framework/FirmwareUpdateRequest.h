#pragma once

#include <juce_data_structures/juce_data_structures.h>

class ViewController;

/** A firmware update asked for by a view: the settings' firmware button (no files: the newest
    version of the feed), dropped files, or the retry of a failed update. */
struct FirmwareUpdateRequest
{
    ViewController* controller = nullptr;   // not owned; none opens no dialog
    juce::ValueTree deviceTree;
    juce::String serialPortName;
    juce::StringArray files;
};

/** Hands the request to the firmware update service (which must have been made by the device
    instance) and, when the service took it, shows "Updating Firmware" through showProgressDialog.
    A request refused because a job runs changes nothing and opens no dialog; a refused file ends
    with the "Upload Failed" status. Returns whether a job started. Message thread. */
bool runFirmwareUpdateRequest (const FirmwareUpdateRequest& request);

/** runFirmwareUpdateRequest of a request made of the arguments. */
bool startFirmwareUpdateRequest (ViewController* controller, juce::ValueTree deviceTree,
                                 const juce::String& serialPortName, const juce::StringArray& files = {});
