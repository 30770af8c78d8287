/*
 * Lets code written against InstallContext drive a real update job, by pairing that interface with
 * a reference to the service. The object has no other state, so it is cheap to build for each job.
 */
#pragma once

#include "firmware/service/InstallContext.h"

/* A declaration is enough for the reference below and keeps the service's header out of the files
   that include this one. */
class FirmwareUpdaterService;

/** The install sequence's view of a running update job: every call goes to the service, on its
    thread. */
class ServiceInstallContext : public InstallContext
{
public:
    explicit ServiceInstallContext (FirmwareUpdaterService& runningService) : service (runningService) {}

    bool shouldStop() const override;
    int getConnectionState() const override;
    bool waitForConnectionState (int wanted, int count) override;
    bool pause (int ms) override;
    juce::String getSerialPortName() const override;
    juce::StringArray getUpdateFiles() const override;
    bool areFilesTemporary() const override;
    juce::File getUtilitiesFolder() const override;
    const juce::ReadWriteLock& getRequestLock() const override;
    void markInstallAttempted() override;
    void addLogLine (const juce::String& text) override;
    void reportError (const juce::String& text) override;
    void setStatusAndLog (const juce::String& status) override;
    void writeLogFile() override;
    juce::String formatLogTime (juce::Time time) const override;
    void setUploadRunningForced (bool running) override;
    void setUpdateStarted (bool started) override;
    void requestBootloaderMode() override;

private:
    /* Not owned: the service must outlive this object. */
    FirmwareUpdaterService& service;
};
