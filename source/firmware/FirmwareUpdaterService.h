#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/**
    The process-wide firmware update service and its "FW Update Thread".

    Made on the first getInstance call, with the update-utilities folder (a full path; a bare name
    leaves the folder empty for now) and the two root trees; every later call returns the same service
    and ignores its arguments. Only the device instance's start-up calls getInstance: whoever merely
    asks whether the thread runs uses isUpdateThreadRunning, which never makes the service, so that
    the first call cannot come from a caller with no folder and no trees.

    unzipEmbeddedArchive unpacks the flashing tools the program carries; it needs no service.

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

    /** Whether the service exists and its thread runs; false, and nothing made, when there is no
        service. Any thread. */
    static bool isUpdateThreadRunning();

    /** Stores the feed address and asks for a check, then starts the thread; when it already runs,
        logs "requestUpdate -- thread already running." and changes nothing else. An empty address
        is only stored: there is nothing to check. */
    void checkForUpdatesAt (const juce::String& feedAddress);

    /** Unpacks a zip archive held in memory into `targetFolder` (made when missing), keeping the
        entries' folders and times. An existing file is kept, or, with `replaceWhenOlder`, replaced
        when it is older than its entry. Each file is written through a temporary file beside it,
        so a failed write leaves the old copy.

        Fails with "Zipped FW utility file is empty" for no bytes, and before writing anything
        when the bytes are no archive or an entry would land outside the target folder (an
        absolute path, a ".." step, a symbolic link, a folder on the way that is a link). The
        first entry that cannot be written ends the unpacking with its reason. */
    static juce::Result unzipEmbeddedArchive (const void* data, size_t size, const juce::File& targetFolder,
                                              bool replaceWhenOlder);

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
