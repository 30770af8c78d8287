#pragma once

#include <juce_core/juce_core.h>

/**
    What the install sequence needs of the job that runs it: the files and the port, the device's
    connection, the stop request, the update log, and the posted writes of the update state and the
    device tree. The update service provides it on its thread (ServiceInstallContext); tests play
    the device through their own.

    Every call comes from the one thread that runs the sequence.
*/
class InstallContext
{
public:
    virtual ~InstallContext() = default;

    virtual bool shouldStop() const = 0;

    /** The link's connection state: 0 none, 1 connected, 2 bootloader mode. */
    virtual int getConnectionState() const = 0;

    /** Tests the state, pausing up to `count` times (a second each) until it is `wanted`; a stop
        ends the wait at once (false). */
    virtual bool waitForConnectionState (int wanted, int count) = 0;

    /** Waits `ms`, or less when a stop comes first; false when stopped. */
    virtual bool pause (int ms) = 0;

    virtual juce::String getSerialPortName() const = 0;
    virtual juce::StringArray getUpdateFiles() const = 0;
    virtual bool areFilesTemporary() const = 0;
    virtual juce::File getUtilitiesFolder() const = 0;
    virtual const juce::ReadWriteLock& getRequestLock() const = 0;

    virtual void markInstallAttempted() = 0;
    virtual void addLogLine (const juce::String& text) = 0;
    virtual void reportError (const juce::String& text) = 0;
    virtual void setStatusAndLog (const juce::String& status) = 0;
    virtual void writeLogFile() = 0;
    virtual juce::String formatLogTime (juce::Time time) const = 0;

    /** `firmwareUploadRunning`, written with the notification forced (the link closes on true). */
    virtual void setUploadRunningForced (bool running) = 0;
    virtual void setUpdateStarted (bool started) = 0;

    /** Toggles the device tree's `dfuMode` trigger. */
    virtual void requestBootloaderMode() = 0;
};
