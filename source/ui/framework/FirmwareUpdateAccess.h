#pragma once

#include "ui/framework/FirmwareUpdateRequest.h"

/** What the views ask of the firmware update service: whether a job runs, whether the feed lists
    something newer, and starting a request. The views never reach the service itself, so tests
    hand them a fake and no view can make the service by asking it something; the program hands
    them ServiceFirmwareUpdateAccess (app/), and the view libraries do not link the service.
    Message thread. */
class FirmwareUpdateAccess
{
public:
    virtual ~FirmwareUpdateAccess() = default;

    virtual bool isUpdateThreadRunning() const = 0;

    /** Whether the newest firmware of the feed is newer than `installedVersion`. */
    virtual bool isNewerThanInstalled (const juce::String& installedVersion) const = 0;

    /** The newest version the feed lists; empty when none is known. */
    virtual juce::String getLatestVersion() const   { return {}; }

    /** Whether the feed was read whole in this run (what a claim of "latest" rests on). */
    virtual bool wasFeedRead() const                { return false; }

    /** Starts the request; whether the service took it (a refused request opens nothing). */
    virtual bool startRequest (const FirmwareUpdateRequest& request) = 0;

    /** Why the last update failed, in the update log's words; empty when it is not known. */
    virtual juce::String getLastError() const       { return {}; }
};
