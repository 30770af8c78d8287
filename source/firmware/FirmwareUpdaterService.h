#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/**
    The process-wide firmware update service and its "FW Update Thread".

    Made on the first getInstance call, with the update-utilities folder (a full path; a bare name
    leaves the folder empty for now) and the two root trees; every later call returns the same service
    and ignores its arguments. The screens ask it only whether its thread runs.

    The thread's work (reading the feed, downloading and installing firmware) is not here yet: its
    run body returns at once, so the thread is running only while a check is being started.
*/
class FirmwareUpdaterService : private juce::Thread
{
public:
    ~FirmwareUpdaterService() override;

    static FirmwareUpdaterService& getInstance (const juce::String& utilitiesFolderOrName,
                                                juce::ValueTree persistentTree,
                                                juce::ValueTree runtimeTree);

    /** Deletes the service, stopping its thread (program end, and tests). */
    static void deleteInstance();

    using juce::Thread::isThreadRunning;

    /** Stores the feed address and asks for a check, then starts the thread; when it already runs,
        logs "requestUpdate -- thread already running." and changes nothing else. */
    void checkForUpdatesAt (const juce::String& feedAddress);

    juce::String getFeedAddress() const;
    bool isCheckRequested() const;
    const juce::File& getUtilitiesFolder() const noexcept   { return utilitiesFolder; }

private:
    FirmwareUpdaterService (const juce::String& utilitiesFolderOrName,
                            juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    void run() override;

    static constexpr int stopTimeoutMs = 5000;

    const juce::File utilitiesFolder;
    juce::ValueTree persistentRoot, runtimeRoot;

    mutable juce::CriticalSection lock;
    juce::String feedAddress;
    bool checkRequested = false;

    static std::unique_ptr<FirmwareUpdaterService> instance;
    static juce::CriticalSection instanceLock;
};
