#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "firmware/service/FirmwareConnection.h"
#include "firmware/service/FirmwareDownloader.h"
#include "firmware/service/FirmwareFeedReader.h"
#include "firmware/service/FirmwareInstaller.h"
#include "firmware/service/FirmwareUnpacker.h"
#include "firmware/service/FirmwareUpdateLog.h"

#include <atomic>
#include <memory>

/**
    The process-wide firmware update service and its "FW Update Thread".

    Made on the first getInstance call with the update-utilities folder (a full path; a bare name
    leaves the folder empty) and the device instance's runtime branch (the tree holding its
    "CommProperties", "Kiru" and "KiruRuntime" trees); every later call returns the same service
    and ignores its arguments. Whoever merely asks whether the thread runs uses
    isUpdateThreadRunning, which never makes the service. deleteInstance ends it at program exit,
    before the logger stops: it stops the thread and writes the update log to its file.

    The thread runs one job per start, in this order: read the feed (every job); download and
    verify the requested version; unpack it into "dropped" under the utilities folder; check that
    the files suit the connected device's generation; hand them to the installer. A job started by
    a request (requestUpdate, updateFromFiles, FirmwareUpdateRequest) ends with exactly one of
    "Upload Successful", "Upload Failed" and "Upload Canceled", written forced as its last act: the
    first reportError decides "Failed", a stop decides "Canceled" unless an error came first. The
    start-up check sets no final status.

    The steps that do more than decide are parts the service holds: the feed reader
    (FirmwareFeedReader), the downloader (FirmwareDownloader), the unpacker (FirmwareUnpacker),
    the connection the first two read through (FirmwareConnection) and the update log
    (FirmwareUpdateLog). The parts know nothing of the service: each returns what it found, and
    the service turns that into the job's statuses and errors.

    Threads and trees (docs/device-tree-threads.md). The service's wrappers live on the message
    thread: their callbacks (all on the message thread) keep atomic copies of what the service
    thread needs of the trees (the connection state, the device generation, the port name) and
    raise the stop on a cancel. The service thread never touches a tree and never waits for the
    message thread: each write (status, flags, the log pulse, firmwareUpdateInfoDownloaded, the
    dfuMode trigger) is posted with a copy of the tree handle.

    Locks: requestLock (read-write) guards the request (version, files, data) between
    the requesting threads and the service thread, which read-holds it while it looks the version
    up and during each install attempt; a request that finds it held gives up at once instead of
    blocking the message thread. The parts guard their own state: the feed reader its address and
    its list, the log its lines, the connection the stream being read, so that a stop cancels it.
    None is held while another is taken, except requestLock around the others; portLock guards the
    port name alone, so that the link's callback never waits for a job.
*/
class FirmwareUpdaterService : private juce::Thread
{
public:
    using UpdateInfo = FirmwareFeed::Item;

    /** The waits and limits of a job; tests shorten them. */
    struct Timing
    {
        int connectionTimeoutMs = 10000;    // also curl's low-speed limit: a stalled server ends a read
        int connectionPollMs = 1000;        // one pause of waitForConnectionState
        int finishingJobWaitMs = 2000;      // a request waits this long for a job past its final status
        int stopTimeoutMs = 5000;
    };

    static constexpr juce::int64 maximumUpdateLength = 256 * 1024 * 1024;    // download and unpacked bytes
    static constexpr int maximumUpdateEntries = 256;        // a firmware set is a handful of files
    static constexpr int maximumFeedLength = 1024 * 1024;
    static constexpr int maximumRedirects = FirmwareConnection::maximumRedirects;
    static constexpr juce::int64 maximumLogFileSize = FirmwareUpdateLog::maximumFileSize;

    ~FirmwareUpdaterService() override;

    static FirmwareUpdaterService& getInstance (const juce::String& utilitiesFolderOrName,
                                                juce::ValueTree firstTree,
                                                juce::ValueTree runtimeBranch);

    /** Deletes the service: stops its thread, writes the update log (program end, and tests). */
    static void deleteInstance();

    /** Whether the service exists and a job is under way (its thread runs and has not ended its
        job: a thread past its job's end, only tidying up, counts as idle); false, and nothing made,
        when there is no service. Any thread. */
    static bool isUpdateThreadRunning();

    /** isNewerThanInstalled of the existing service; false, and nothing made, when there is none.
        Any thread. */
    static bool isNewerListedThan (const juce::String& installedVersion);

    /** The error that decided the last job's failure (the text of its first reportError), or
        empty; empty, and nothing made, when there is no service. Any thread. */
    static juce::String getLastErrorOfInstance();
    juce::String getLastError() const;

    /** The last error of a request that failed with no reportError (an installer that ended
        without a word or with only the failed status). */
    static inline const juce::String unexplainedFailureText { "The update ended before every file was installed" };

    /** The newest version the existing service's feed lists, or empty; empty, and nothing made,
        when there is no service. Any thread. */
    static juce::String getLatestListedVersion();

    /** Whether the existing service has read its feed whole in this run; false, and nothing made,
        when there is no service. Any thread. */
    static bool hasReadItsFeed();

    using juce::Thread::isThreadRunning;

    //==============================================================================================
    // Requests (message thread)

    /** Asks for a feed read and starts the thread; when it already runs, logs
        "requestUpdate -- thread already running." and does nothing else. */
    void checkForUpdates();
    /** Stores the feed address, then checkForUpdates. An empty address is only stored. */
    void checkForUpdatesAt (const juce::String& feedAddress);

    /** Starts a job that downloads and installs `version`; false, with the thread-running line
        logged and nothing changed, while a job runs. */
    bool requestUpdate (const juce::String& version, const juce::String& portName);

    /** Starts a job that installs local files: ".cyacd", ".bin" and ".zip" files (a ".zip" whose
        name lacks "esp32" is an update archive, unpacked by the job) or the files of a folder.
        False, with nothing started, while a job runs (logged "requestUpdate -- thread already
        running.") or for a file it refuses (reported). Never blocks on a running job. */
    bool updateFromFiles (const juce::StringArray& paths, const juce::String& portName);

    /** The request of the settings' firmware button and of a failed update's retry: the files, or
        with none the newest version of the feed. False when refused (a job runs). */
    bool startRequestedUpdate (const juce::String& portName, const juce::StringArray& files);

    /** Raises the stop: a running read is cancelled, the job ends "Upload Canceled". Any thread. */
    void cancel();

    /** Empties the requested version, the files and the data. */
    void clearRequest();

    //==============================================================================================
    // The feed (any thread)

    bool isNewerThanInstalled (const juce::String& installedVersion) const  { return feed.isNewerThanInstalled (installedVersion); }
    juce::String getLatestVersion() const           { return feed.getLatestVersion(); }
    bool wasFeedRead() const noexcept               { return feed.wasRead(); }
    juce::Array<UpdateInfo> getUpdates() const      { return feed.getItems(); }

    /** As FirmwareFeed::compareVersions. */
    static int compareVersions (const juce::String& a, const juce::String& b)   { return FirmwareFeed::compareVersions (a, b); }

    juce::String getFeedAddress() const             { return feed.getAddress(); }
    bool isCheckRequested() const                   { return checkRequested.load(); }
    const juce::File& getUtilitiesFolder() const noexcept   { return utilitiesFolder; }
    juce::File getDroppedFolder() const             { return utilitiesFolder.getChildFile ("dropped"); }

    //==============================================================================================
    // The update log

    void addLogLine (const juce::String& text)      { updateLog.addLine (text); }
    /** "Firmware Update ERROR:", the text, then, when it decides the job, "Upload Failed". */
    void reportError (const juce::String& text);
    /** The status (a final one is held back for the job's end) and its log line. */
    void setStatusAndLog (const juce::String& status);
    juce::String getLogText() const                 { return updateLog.getText(); }
    void clearLog()                                 { updateLog.clear(); }
    /** Appends the log to Pathfinder::getFirmwareUpdateLogFile() with CR LF line ends (a file above
        5,000,000 bytes is emptied first), then empties the log. */
    void writeLogFile();

    /** As FirmwareUpdateLog::formatTime: "3 Oct 2022 9:05:07pm". */
    static juce::String formatLogTime (juce::Time time)     { return FirmwareUpdateLog::formatTime (time); }

    //==============================================================================================
    // For the installer, on the service thread

    bool shouldStop() const                         { return threadShouldExit(); }
    int getConnectionState() const                  { return connectionState.load(); }
    /** Tests the connection state, pausing up to `count` times until it is `wanted`; a stop ends
        the wait at once. */
    bool waitForConnectionState (int wanted, int count);
    /** Waits `ms`, or less when a stop comes first (the stop wakes the thread); false when stopped. */
    bool pauseUnlessStopped (int ms);
    juce::String getSerialPortName() const;
    juce::StringArray getUpdateFiles() const;
    bool areFilesTemporary() const                  { return filesAreTemporary.load(); }
    void markInstallAttempted()                     { installAttempted = true; }
    const juce::ReadWriteLock& getRequestLock() const noexcept  { return requestLock; }

    /** Posted writes of the update state and of the device tree. */
    void setUploadRunningForced (bool running);
    void setUpdateStarted (bool started);
    void requestBootloaderMode();

    /** Unpacks the flashing tools of that kind into their folder of the utilities folder
        (EmbeddedTools::extractEmbeddedUtility). */
    juce::Result extractEmbeddedUtility (int kind) const;

    //==============================================================================================
    // Set-up (message thread, while no job runs)

    void setInstaller (std::unique_ptr<FirmwareInstaller> newInstaller);
    void setTiming (const Timing& newTiming)        { timing = newTiming; }
    const Timing& getTiming() const noexcept        { return timing; }
    /** Run on the service thread after each job's final status, just before the thread ends:
        tests hold a job there, past its final status. */
    void setAfterJobHook (std::function<void()> hook)   { afterJobHook = std::move (hook); }

private:
    enum class Outcome { none, succeeded, failed, canceled };

    FirmwareUpdaterService (const juce::String& utilitiesFolderOrName, juce::ValueTree runtimeBranch);

    void run() override;
    void runJob();
    void finishJob();

    bool refuseWhileRunning();
    bool startJob (bool isRequest);

    void readFeed();
    void downloadRequestedUpdate();
    bool unpackUpdate();
    bool checkDeviceGeneration();
    FirmwareConnection::StopCheck stopCheck() const;

    void decide (Outcome decision);
    void setLastError (const juce::String& text);
    void setPortName (const juce::String& portName);
    void postUpdateState (std::function<void (FirmwareUpdateProperties&)> change);
    void postLogPulse();

    const juce::File utilitiesFolder;
    std::atomic<bool> checkRequested { true };

    // The parts, in the order they are made: each holds the ones before it.
    FirmwareUpdateLog updateLog;
    FirmwareConnection connection { updateLog };
    FirmwareFeedReader feed { connection, updateLog, maximumFeedLength };
    FirmwareDownloader downloader { connection, maximumUpdateLength };
    FirmwareUnpacker unpacker { updateLog, maximumUpdateLength, maximumUpdateEntries };

    juce::ReadWriteLock requestLock;
    juce::String requestedVersion;
    mutable juce::CriticalSection portLock;     // serialPortName alone: the link's callback may not wait for a job
    juce::String serialPortName;
    juce::StringArray updateFiles;
    std::unique_ptr<juce::MemoryBlock> downloadedData;

    CommProperties commProperties;
    KiruDeviceProperties deviceProperties;
    FirmwareUpdateProperties updateProperties;
    std::shared_ptr<const juce::ValueTree> updateTreeHandle, deviceTreeHandle;

    std::shared_ptr<std::atomic<bool>> logPulsePending = std::make_shared<std::atomic<bool>> (false);

    std::atomic<bool> filesAreTemporary { false };
    bool installAttempted = false;
    std::atomic<int> connectionState { 0 };
    std::atomic<int> deviceGeneration { 0 };

    std::atomic<bool> jobIsRequest { false }, jobActive { false }, jobFinished { false }, stopRequested { false };
    std::function<void()> afterJobHook;
    std::atomic<Outcome> outcome { Outcome::none };
    enum class FeedRead { notTried, read, failed };
    FeedRead feedRead = FeedRead::notTried;     // service thread only; firmwareUpdateInfoDownloaded is posted after the job
    mutable juce::CriticalSection errorLock;
    juce::String lastError;     // errorLock: the text of the error that decided the last job
    juce::String stage;         // service thread only: the step a stop would interrupt (empty once the installer runs)

    std::unique_ptr<FirmwareInstaller> installer;
    Timing timing;

    static std::unique_ptr<FirmwareUpdaterService> instance;
    static juce::CriticalSection instanceLock;

    JUCE_DECLARE_NON_COPYABLE (FirmwareUpdaterService)
};
