#include "firmware/FirmwareUpdaterService.h"

#include "shell/VeltLogger.h"

std::unique_ptr<FirmwareUpdaterService> FirmwareUpdaterService::instance;
juce::CriticalSection FirmwareUpdaterService::instanceLock;

namespace
{
    // Only a full path names a folder yet; the update subsystem decides where a bare name goes.
    juce::File resolveUtilitiesFolder (const juce::String& folderOrName)
    {
        return juce::File::isAbsolutePath (folderOrName) ? juce::File (folderOrName) : juce::File();
    }
}

FirmwareUpdaterService::FirmwareUpdaterService (const juce::String& folderOrName,
                                                juce::ValueTree persistentTree, juce::ValueTree runtimeTree)
    : juce::Thread ("FW Update Thread"),
      utilitiesFolder (resolveUtilitiesFolder (folderOrName)),
      persistentRoot (std::move (persistentTree)),
      runtimeRoot (std::move (runtimeTree))
{
}

FirmwareUpdaterService::~FirmwareUpdaterService()
{
    stopThread (stopTimeoutMs);
}

FirmwareUpdaterService& FirmwareUpdaterService::getInstance (const juce::String& folderOrName,
                                                             juce::ValueTree persistentTree,
                                                             juce::ValueTree runtimeTree)
{
    const juce::ScopedLock sl (instanceLock);

    if (instance == nullptr)
        instance.reset (new FirmwareUpdaterService (folderOrName, std::move (persistentTree), std::move (runtimeTree)));

    return *instance;
}

void FirmwareUpdaterService::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    instance.reset();
}

void FirmwareUpdaterService::checkForUpdatesAt (const juce::String& address)
{
    if (isThreadRunning())
    {
        VeltLogger::log ("FirmwareUpdaterService", "requestUpdate -- thread already running.");
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        feedAddress = address;
        checkRequested = true;
    }

    if (! startThread())
        VeltLogger::log ("FirmwareUpdaterService", "requestUpdate -- the update thread could not be started.");
}

juce::String FirmwareUpdaterService::getFeedAddress() const
{
    const juce::ScopedLock sl (lock);
    return feedAddress;
}

bool FirmwareUpdaterService::isCheckRequested() const
{
    const juce::ScopedLock sl (lock);
    return checkRequested;
}

void FirmwareUpdaterService::run()
{
    // The feed check, downloads and installs come with the firmware update subsystem.
}
