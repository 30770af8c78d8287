/*
 * Runs firmware update jobs one at a time on a single background thread. The public calls store a
 * request and start the thread through startJob; run then takes it through runJob (feed, download,
 * unpacking, generation check, installer) and closes it in finishJob. The request's version, files
 * and data are shared under requestLock, the port name under portLock. The first decision about a
 * job's outcome stands, whether it comes from an error, a cancel or the installer, and finishJob
 * turns it into the final status. Changes to the property trees are handed to the message thread.
 */
#include "firmware/service/FirmwareUpdaterService.h"

#include "firmware/EmbeddedTools.h"
#include "firmware/service/UnbuiltFirmwareInstaller.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

#include <cmath>

// instanceLock guards this pointer. The static queries hold the lock throughout their call, so
// deleteInstance cannot take the service away under them.
std::unique_ptr<FirmwareUpdaterService> FirmwareUpdaterService::instance;
juce::CriticalSection FirmwareUpdaterService::instanceLock;

namespace
{
    const juce::String logSource { FirmwareUpdateLog::debugLogSource };
    const juce::String threadRunningLine { "requestUpdate -- thread already running." };
    using Status = FirmwareUpdateProperties::Status;

    // Only a full path names a folder; a bare name cannot say where it would go.
    juce::File resolveUtilitiesFolder (const juce::String& folderOrName)
    {
        return juce::File::isAbsolutePath (folderOrName) ? juce::File (folderOrName) : juce::File();
    }

    // The files a folder hands over: those lying directly in it, hidden ones left out.
    juce::StringArray visibleFilesIn (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            if (! file.isHidden() && ! file.getFileName().startsWithChar ('.'))
                paths.add (file.getFullPathName());

        // findChildFiles promises no order, so sorting gives the same list each time. The sort is
        // case-sensitive: "B.bin" comes before "a.bin".
        paths.sort (false);
        return paths;
    }
}

//==================================================================================================
FirmwareUpdaterService::FirmwareUpdaterService (const juce::String& folderOrName, juce::ValueTree runtimeBranch)
    : juce::Thread ("FW Update Thread"),
      utilitiesFolder (resolveUtilitiesFolder (folderOrName)),
      installer (std::make_unique<UnbuiltFirmwareInstaller>())
{
    // The callbacks run on the message thread; they keep what the service thread reads.
    const auto takeLinkState = [this]
    {
        // Both values are read again at either notification, so a change of status also refreshes
        // the generation, and a new serial number the status.
        connectionState = static_cast<int> (commProperties.getConnectedStatus());
        deviceGeneration = commProperties.getConnectedDeviceGeneration();
    };

    commProperties.onConnectedStatus = [takeLinkState] (ConnectionStatus) { takeLinkState(); };
    commProperties.onHardwareSerialNumber = [takeLinkState] (juce::String) { takeLinkState(); };
    commProperties.attachExisting (runtimeBranch);
    commProperties.setListening (true);
    // Listening reports later changes only, so the state the branch already holds is taken once by
    // hand.
    takeLinkState();

    deviceProperties.attachExisting (runtimeBranch);
    // Calls handed to the message thread hold this shared handle and not the service, so they do
    // not need the service to be alive when they run.
    deviceTreeHandle = std::make_shared<const juce::ValueTree> (deviceProperties.getTree());

    updateProperties.onSerialPortNameChanged = [this] (juce::String portName)
    {
        const juce::ScopedLock sl (portLock);

        // A port name from the properties only fills an empty one; the port given with a request
        // keeps precedence.
        if (serialPortName.isEmpty())
            serialPortName = portName;
    };
    updateProperties.onUploadCancel = [this] { cancel(); };
    updateProperties.attachOrCreate (runtimeBranch);
    updateProperties.setListening (true);
    updateTreeHandle = std::make_shared<const juce::ValueTree> (updateProperties.getTree());

    // Each line pulses the view's log, through the tree handle made above.
    updateLog.onLineAdded = [this] { postLogPulse(); };
}

FirmwareUpdaterService::~FirmwareUpdaterService()
{
    // The order matters: the stop is decided first, then the thread is given its time to end, and
    // the log is written last so that it includes the lines the ending job adds.
    cancel();
    stopThread (timing.stopTimeoutMs);
    writeLogFile();
}

FirmwareUpdaterService& FirmwareUpdaterService::getInstance (const juce::String& folderOrName,
                                                             juce::ValueTree, juce::ValueTree runtimeBranch)
{
    const juce::ScopedLock sl (instanceLock);

    // The first call's folder and branch are the ones used; later calls get the same service
    // whatever they pass.
    if (instance == nullptr)
        instance.reset (new FirmwareUpdaterService (folderOrName, std::move (runtimeBranch)));

    return *instance;
}

void FirmwareUpdaterService::deleteInstance()
{
    // Declared outside the locked block so that the service is destroyed after instanceLock is
    // released. Its destructor may wait for a job to end, and the static queries would be held up
    // for that long.
    std::unique_ptr<FirmwareUpdaterService> ending;

    {
        const juce::ScopedLock sl (instanceLock);
        ending = std::move (instance);
    }
}

bool FirmwareUpdaterService::isUpdateThreadRunning()
{
    const juce::ScopedLock sl (instanceLock);
    // A running thread alone is not enough: finishJob clears jobActive while the thread still has
    // its last steps to do, and the job already counts as over then.
    return instance != nullptr && instance->isThreadRunning() && instance->jobActive.load();
}

juce::String FirmwareUpdaterService::getLastErrorOfInstance()
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr ? instance->getLastError() : juce::String();
}

juce::String FirmwareUpdaterService::getLastError() const
{
    const juce::ScopedLock sl (errorLock);
    return lastError;
}

void FirmwareUpdaterService::setLastError (const juce::String& text)
{
    const juce::ScopedLock sl (errorLock);
    lastError = text;
}

bool FirmwareUpdaterService::isNewerListedThan (const juce::String& installedVersion)
{
    const juce::ScopedLock sl (instanceLock);
    // Without a service there is no list to compare with, so the answer is false.
    return instance != nullptr && instance->isNewerThanInstalled (installedVersion);
}

juce::String FirmwareUpdaterService::getLatestListedVersion()
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr ? instance->getLatestVersion() : juce::String();
}

bool FirmwareUpdaterService::hasReadItsFeed()
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr && instance->wasFeedRead();
}

//==================================================================================================
bool FirmwareUpdaterService::refuseWhileRunning()
{
    // A job that has written its final status only tidies up: worth a short wait.
    if (isThreadRunning() && jobFinished.load())
        waitForThreadToExit (timing.finishingJobWaitMs);

    // Also covers a thread that outlasted the wait above. The true returned below tells the caller
    // to give up without touching the request.
    if (! isThreadRunning())
        return false;

    VeltLogger::log (logSource, threadRunningLine);
    return true;
}

bool FirmwareUpdaterService::startJob (bool isRequest)
{
    // These fields are set before startThread because the new thread reads them at once; setting
    // them later could wipe out a decision it has already made.
    jobIsRequest = isRequest;
    jobFinished = false;

    // A background check leaves the last request's error readable.
    if (isRequest)
        setLastError ({});

    stopRequested = false;
    outcome = Outcome::none;
    jobActive = true;

    if (startThread())
        return true;

    // No thread means that finishJob will not run, so the flag is cleared and a request's final
    // status is posted here.
    jobActive = false;
    VeltLogger::log (logSource, "requestUpdate -- the update thread could not be started.");

    if (isRequest)
        postUpdateState ([] (FirmwareUpdateProperties& state) { state.setUploadStatusForced (Status::uploadFailed); });

    return false;
}

void FirmwareUpdaterService::checkForUpdates()
{
    // Set before the test for a running job, so that a check turned away here is made up for by
    // the next job, where runJob looks at the flag.
    checkRequested = true;

    if (refuseWhileRunning())
        return;

    startJob (false);
}

void FirmwareUpdaterService::checkForUpdatesAt (const juce::String& address)
{
    // An empty address is stored too; it just starts no check.
    feed.setAddress (address);

    if (address.isNotEmpty())
        checkForUpdates();
}

bool FirmwareUpdaterService::requestUpdate (const juce::String& version, const juce::String& portName)
{
    if (refuseWhileRunning())
        return false;

    // Files or data left from an earlier request would otherwise be picked up by runJob and
    // installed with this one.
    clearRequest();

    {
        const juce::ScopedWriteLock sl (requestLock);
        requestedVersion = version;
        setPortName (portName);
    }

    return startJob (true);
}

bool FirmwareUpdaterService::startRequestedUpdate (const juce::String& portName, const juce::StringArray& files)
{
    // Given files go before the feed. Without them the latest listed version is asked for; should
    // that be empty, runJob skips the download and reports that there are no files.
    if (! files.isEmpty())
        return updateFromFiles (files, portName);

    return requestUpdate (getLatestVersion(), portName);
}

bool FirmwareUpdaterService::updateFromFiles (const juce::StringArray& paths, const juce::String& portName)
{
    VeltLogger::log (logSource, "updateFromFiles:");

    for (const auto& path : paths)
        VeltLogger::log (logSource, "    " + juce::File (path).getFileName());

    if (refuseWhileRunning())
        return false;

    // The thread may have started since the check; the message thread never waits for a job.
    const juce::ScopedTryWriteLock sl (requestLock);

    if (! sl.isLocked())
    {
        VeltLogger::log (logSource, threadRunningLine);
        return false;
    }

    clearLog();
    // Takes requestLock a second time, which JUCE's lock allows to the thread that already holds
    // it for writing.
    clearRequest();

    static const juce::StringArray installable { ".cyacd", ".zip", ".bin" };

    for (const auto& path : paths)
    {
        const juce::File file (path);

        if (file.isDirectory())
        {
            updateFiles = visibleFilesIn (file);
            continue;
        }

        const auto extension = file.getFileExtension();

        // A ZIP is an update archive to unpack unless its name contains "esp32", in which case it
        // is itself a file to install: "update.zip" goes to downloadedData, "esp32-app.zip" to
        // updateFiles.
        if (extension == ".zip" && ! file.getFileName().contains ("esp32"))
        {
            auto data = std::make_unique<juce::MemoryBlock>();

            // A read that gives fewer bytes than the file's size counts as failed, so a partial
            // archive is not unpacked.
            if (! file.loadFileAsData (*data) || static_cast<juce::int64> (data->getSize()) < file.getSize())
            {
                // No job is active yet, so reportError also posts the failed status; returning
                // false is enough here.
                reportError ("Unable to read update file - " + path);
                return false;
            }

            downloadedData = std::move (data);
        }
        else if (installable.contains (extension, false))
        {
            updateFiles.add (path);
        }
        else
        {
            reportError ("Invalid update file - " + path);
            return false;
        }
    }

    setPortName (portName);
    // These files belong to the user; unpackUpdate is what marks a list as temporary.
    filesAreTemporary = false;
    // requestLock is still held, so the new thread waits at its first look at the request until
    // this method returns.
    return startJob (true);
}

void FirmwareUpdaterService::cancel()
{
    stopRequested = true;
    signalThreadShouldExit();
    // Wakes the service thread from a pause in pauseUnlessStopped, which then sees the exit
    // signal.
    notify();

    // Decided before the connection is broken off, so that an error caused by breaking it off
    // cannot turn the cancel into a failure. An outcome already decided stays.
    if (jobActive.load())
        decide (Outcome::canceled);

    connection.cancel();
}

void FirmwareUpdaterService::clearRequest()
{
    const juce::ScopedWriteLock sl (requestLock);
    requestedVersion.clear();
    updateFiles.clear();
    downloadedData.reset();
}

void FirmwareUpdaterService::setPortName (const juce::String& portName)
{
    const juce::ScopedLock sl (portLock);
    serialPortName = portName;
}

juce::String FirmwareUpdaterService::getSerialPortName() const
{
    const juce::ScopedLock sl (portLock);
    return serialPortName;
}

juce::StringArray FirmwareUpdaterService::getUpdateFiles() const
{
    const juce::ScopedReadLock sl (requestLock);
    return updateFiles;
}

//==================================================================================================
void FirmwareUpdaterService::run()
{
    feedRead = FeedRead::notTried;
    // runJob may return from any stage; finishJob follows in each case, so a request always gets
    // its final status.
    runJob();
    finishJob();

    // A check's feed result is told once its job is over, so that whoever looks at it (the offer)
    // finds no job under way any more.
    if (feedRead != FeedRead::notTried)
        postUpdateState ([read = feedRead == FeedRead::read] (FirmwareUpdateProperties& state) { state.setUpdateInfoDownloaded (read); });

    if (afterJobHook)
        afterJobHook();
}

void FirmwareUpdaterService::runJob()
{
    // The stage is kept as words that complete "canceled while ...", the line finishJob logs when
    // a stop ends the job.
    stage = "reading the feed";

    if (checkRequested.load())
        readFeed();

    juce::String version;
    {
        // Copied under the lock and tested outside it, since the download below takes the same
        // lock itself.
        const juce::ScopedReadLock sl (requestLock);
        version = requestedVersion;
    }

    stage = "downloading the update";

    if (version.isNotEmpty() && ! threadShouldExit())
        downloadRequestedUpdate();

    bool hasData, hasFiles;
    {
        const juce::ScopedReadLock sl (requestLock);
        hasData = downloadedData != nullptr;
        hasFiles = ! updateFiles.isEmpty();
    }

    stage = "unpacking the update";

    if (hasData && ! threadShouldExit())
    {
        // A refused archive ends the job: files collected beside it are not installed either.
        if (! unpackUpdate())
            return;

        // Asked again because unpacking replaces the list, and an archive may yield no files.
        hasFiles = ! getUpdateFiles().isEmpty();
    }

    if (! hasFiles || threadShouldExit())
    {
        // Three cases end quietly here: a plain check, which has nothing to install; a request
        // whose error has already been reported; and a stop, which finishJob words.
        if (jobIsRequest.load() && outcome.load() == Outcome::none && ! threadShouldExit())
            reportError ("Attempting to update, but no update files provided.");

        return;
    }

    stage = "checking the files against the device";

    if (checkDeviceGeneration() && ! threadShouldExit())
    {
        // From here the installer says where a stop found it.
        stage.clear();
        installer->installUpdate (*this);
    }
}

void FirmwareUpdaterService::finishJob()
{
    if (jobIsRequest.load())
    {
        // Order decides: with a stop and no outcome yet, canceled is taken and the failed below
        // has no effect. Without a stop, an undecided request becomes failed.
        if (stopRequested.load())
            decide (Outcome::canceled);

        // An installer that returns without a word has not installed everything.
        decide (Outcome::failed);

        const auto ending = outcome.load();

        // A failure the user is shown always has a reason, also one that came without a word.
        if (ending == Outcome::failed && getLastError().isEmpty())
        {
            addLogLine ("Firmware Update ERROR:");
            addLogLine (unexplainedFailureText);
            setLastError (unexplainedFailureText);
        }

        if (ending == Outcome::canceled)
        {
            // Empty once the installer has taken over, so that the place of the stop is not logged
            // twice.
            if (stage.isNotEmpty())
            {
                const auto line = "Firmware update canceled while " + stage + ".";
                addLogLine (line);
                VeltLogger::log (logSource, line);
            }

            addLogLine (Status::uploadCanceled);
        }

        const auto& status = ending == Outcome::succeeded ? Status::uploadSuccessful
                           : ending == Outcome::canceled  ? Status::uploadCanceled
                                                          : Status::uploadFailed;

        postUpdateState ([status] (FirmwareUpdateProperties& state) { state.setUploadStatusForced (status); });
    }

    // Cleared after the final status has been handed over. From jobFinished on, refuseWhileRunning
    // grants a new request a short wait for the thread to end.
    jobActive = false;
    jobFinished = true;
}

void FirmwareUpdaterService::decide (Outcome decision)
{
    // Changes the outcome only while it is none, in one atomic step, as the message and the
    // service thread may decide at the same moment. Succeeded followed by canceled stays
    // succeeded.
    auto expected = Outcome::none;
    outcome.compare_exchange_strong (expected, decision);
}

//==================================================================================================
FirmwareConnection::StopCheck FirmwareUpdaterService::stopCheck() const
{
    // Lets the feed and the downloader poll for a stop. The function refers to this service, so it
    // must not be used after the service is gone.
    return [this] { return threadShouldExit(); };
}

void FirmwareUpdaterService::readFeed()
{
    setStatusAndLog (Status::downloadingUpdateInfo);
    const auto readAndParsed = feed.read (timing.connectionTimeoutMs, stopCheck());

    // A check's result is told after its job (see run); a request's at once, while its job runs,
    // so that the offer does not come back over the request's own result.
    if (jobIsRequest.load())
        postUpdateState ([readAndParsed] (FirmwareUpdateProperties& state) { state.setUpdateInfoDownloaded (readAndParsed); });
    else
        feedRead = readAndParsed ? FeedRead::read : FeedRead::failed;
}

void FirmwareUpdaterService::downloadRequestedUpdate()
{
    // Drops the lines of the feed read as well, so a request's log begins with its download.
    clearLog();

    juce::String version;
    std::optional<UpdateInfo> record;

    {
        const juce::ScopedReadLock sl (requestLock);
        version = requestedVersion;
        // Takes its own copy of the record, so the lock is free during the download and
        // getUpdateFiles does not block.
        record = feed.find (version);
    }

    if (! record.has_value())
    {
        reportError ("Unable to find requested update - " + version);
        return;
    }

    setStatusAndLog (Status::downloadingUpdate);
    auto download = downloader.download (*record, timing.connectionTimeoutMs, stopCheck());

    // Each error is logged, but the first one to decide the outcome is what getLastError returns.
    for (const auto& error : download.errors)
        reportError (error);

    if (download.data == nullptr)
        return;

    {
        const juce::ScopedWriteLock sl (requestLock);
        downloadedData = std::move (download.data);
    }

    setStatusAndLog (Status::extractingUpdate);
}

bool FirmwareUpdaterService::unpackUpdate()
{
    juce::String version;
    std::unique_ptr<juce::MemoryBlock> data;

    {
        const juce::ScopedWriteLock sl (requestLock);
        version = requestedVersion;
        // Taken out of the shared state, so that unpacking runs without the lock and the archive's
        // memory is freed when this method ends. runJob calls this only when there is data.
        data = std::move (downloadedData);
    }

    auto unpacked = unpacker.unpack (*data, getDroppedFolder());
    const auto what = version.isNotEmpty() ? "the update " + version : juce::String ("the update archive");

    if (unpacked.kind == FirmwareUnpacker::Outcome::refused)
    {
        reportError ("Refused " + what + ": " + unpacked.reason);
        return false;
    }

    if (unpacked.kind == FirmwareUnpacker::Outcome::notWritten)
    {
        reportError ("Unable to unpack " + what + " - " + unpacked.reason);
        return false;
    }

    // Counted before the list is moved away below.
    const auto count = unpacked.files.size();

    {
        const juce::ScopedWriteLock sl (requestLock);
        updateFiles = std::move (unpacked.files);
    }

    addLogLine ("Extracted " + juce::String (count) + " files for Firmware update");
    filesAreTemporary = true;
    return true;
}

bool FirmwareUpdaterService::checkDeviceGeneration()
{
    // Read once, so that a device change during the loop cannot mix two generations in one
    // verdict.
    const auto generation = deviceGeneration.load();
    bool suits = false;

    for (const auto& path : getUpdateFiles())
    {
        const auto extension = juce::File (path).getFileExtension().toLowerCase();

        // The first ".bin" or ".hex" file settles it, and other kinds are passed by. For
        // "a.cyacd", "b.hex" and generation 1, the second file makes the list suitable; with
        // generation 2 it is refused.
        if (extension == ".bin")  { suits = generation == 2; break; }
        if (extension == ".hex")  { suits = generation != 2; break; }
    }

    if (suits)
        return true;

    reportError (generation == 2 ? "Attempting to install Kiru 1 firmware onto Kiru 2"
                                 : "Attempting to install Kiru 2 firmware onto Kiru 1");
    // The installer is not reached after a refusal, so the log is written here.
    writeLogFile();
    return false;
}

//==================================================================================================
bool FirmwareUpdaterService::waitForConnectionState (int wanted, int count)
{
    // The state is tested before each pause, so a state already reached costs no time and a count
    // of 0 only asks. A count of 3 waits three polling intervals at most.
    for (int pauses = 0; connectionState.load() != wanted && pauses < count; ++pauses)
        if (! pauseUnlessStopped (timing.connectionPollMs))
            break;

    // Read once more, so that a state reached during the last pause, or just before a stop, still
    // counts.
    return connectionState.load() == wanted;
}

bool FirmwareUpdaterService::pauseUnlessStopped (int ms)
{
    // Against a deadline: a wake left over from an earlier stop must not shorten the pause.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, ms);

    while (! threadShouldExit())
    {
        // A wake may come early, so the time left is worked out anew on each round. A pause of 0
        // returns true at once, unless a stop was asked for, which gives false.
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0)
            return true;

        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop of zero
        // waits. A negative value would make JUCE wait without limit.
        wait (juce::jmax (1, (int) std::ceil (left)));
    }

    return false;
}

void FirmwareUpdaterService::postUpdateState (std::function<void (FirmwareUpdateProperties&)> change)
{
    // The change runs on a short-lived properties object attached to the shared tree, so the
    // service thread does not write to the tree itself. The handle and the change are copied in,
    // as the caller's own may be gone by then.
    runOnMessageThread ([tree = updateTreeHandle, change = std::move (change)]
    {
        FirmwareUpdateProperties state;
        state.attachExisting (*tree);
        change (state);
    });
}

void FirmwareUpdaterService::setUploadRunningForced (bool running)
{
    postUpdateState ([running] (FirmwareUpdateProperties& state) { state.setUploadRunningForced (running); });
}

void FirmwareUpdaterService::setUpdateStarted (bool started)
{
    postUpdateState ([started] (FirmwareUpdateProperties& state) { state.setUpdateStarted (started); });
}

void FirmwareUpdaterService::requestBootloaderMode()
{
    // Goes through the device's property tree on the message thread. The caller gets no answer and
    // has to watch for the effect.
    runOnMessageThread ([tree = deviceTreeHandle]
    {
        KiruDeviceProperties device;
        device.attachExisting (*tree);
        device.setDfuMode();
    });
}

void FirmwareUpdaterService::setInstaller (std::unique_ptr<FirmwareInstaller> newInstaller)
{
    // runJob uses the installer on the service thread without a lock, so it may be exchanged only
    // between jobs. Null brings back the default, which keeps the pointer valid for runJob.
    jassert (! isThreadRunning());
    installer = newInstaller != nullptr ? std::move (newInstaller) : std::make_unique<UnbuiltFirmwareInstaller>();
}

//==================================================================================================
void FirmwareUpdaterService::postLogPulse()
{
    // One pulse pending at most: a view reads the whole log anyway.
    if (logPulsePending->exchange (true))
        return;

    runOnMessageThread ([tree = updateTreeHandle, pending = logPulsePending]
    {
        // Cleared before the view is told: a line added while the view reads then sends a new
        // pulse. Cleared afterwards, that line could go unnoticed.
        pending->store (false);
        FirmwareUpdateProperties state;
        state.attachExisting (*tree);
        state.toggleLogChanged();
    });
}

void FirmwareUpdaterService::reportError (const juce::String& text)
{
    addLogLine ("Firmware Update ERROR:");
    addLogLine (text);

    if (! jobActive.load())
    {
        // A request refused before any job: its failure is its end.
        setLastError (text);
        addLogLine (Status::uploadFailed);
        postUpdateState ([] (FirmwareUpdateProperties& state) { state.setUploadStatusForced (Status::uploadFailed); });
        return;
    }

    auto expected = Outcome::none;

    // Only the error that decides the outcome becomes the last error and logs the failed status.
    // One that follows a cancel or an earlier error leaves just its two lines above.
    if (outcome.compare_exchange_strong (expected, Outcome::failed))
    {
        // A failed background check must not replace the error of the user's last request.
        if (jobIsRequest.load())
            setLastError (text);

        addLogLine (Status::uploadFailed);
    }
}

void FirmwareUpdaterService::setStatusAndLog (const juce::String& status)
{
    if (Status::isFinal (status))
    {
        // Held back: the job writes its one final status when it ends.
        auto expected = Outcome::none;
        const auto decision = status == Status::uploadSuccessful ? Outcome::succeeded
                            : status == Status::uploadCanceled   ? Outcome::canceled
                                                                 : Outcome::failed;

        // The line is logged only if this call decided the outcome, so "Upload Successful" after
        // an earlier error appears neither in the log nor as the status.
        if (outcome.compare_exchange_strong (expected, decision))
            addLogLine (status);

        return;
    }

    postUpdateState ([status] (FirmwareUpdateProperties& state) { state.setUploadStatus (status); });
    addLogLine (status);
}

void FirmwareUpdaterService::writeLogFile()
{
    // Set for an install attempt and cleared here, so the closing line appears once per attempt
    // and not when the log is written for another reason, such as at exit.
    if (installAttempted)
    {
        addLogLine ("Firmware update attempt complete.");
        VeltLogger::log (logSource, "Firmware Update complete at " + formatLogTime (juce::Time::getCurrentTime()));
        installAttempted = false;
    }

    // Comes last so that the closing line is in the file; appending also empties the lines in
    // memory.
    updateLog.appendToFile (Pathfinder::getFirmwareUpdateLogFile());
}

//==================================================================================================
juce::Result FirmwareUpdaterService::extractEmbeddedUtility (int kind) const
{
    return EmbeddedTools::extractEmbeddedUtility (kind, utilitiesFolder);
}
