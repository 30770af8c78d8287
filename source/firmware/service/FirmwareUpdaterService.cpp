#include "firmware/service/FirmwareUpdaterService.h"

#include "firmware/service/FirmwareFeed.h"

#include "firmware/EmbeddedTools.h"
#include "firmware/ZipEntryNames.h"
#include "firmware/service/UnbuiltFirmwareInstaller.h"
#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <zlib.h>

std::unique_ptr<FirmwareUpdaterService> FirmwareUpdaterService::instance;
juce::CriticalSection FirmwareUpdaterService::instanceLock;

namespace
{
    const juce::String logSource { "FirmwareUpdaterService" };
    const juce::String threadRunningLine { "requestUpdate -- thread already running." };
    using Status = FirmwareUpdateProperties::Status;

    // Only a full path names a folder; a bare name cannot say where it would go.
    juce::File resolveUtilitiesFolder (const juce::String& folderOrName)
    {
        return juce::File::isAbsolutePath (folderOrName) ? juce::File (folderOrName) : juce::File();
    }

    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
    }

    juce::String hostOf (const juce::URL& url)
    {
        auto rest = url.toString (false).fromFirstOccurrenceOf ("://", false, false);
        rest = rest.upToFirstOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("@", false, false);

        if (rest.startsWithChar ('['))
            return rest.upToFirstOccurrenceOf ("]", true, false);

        return rest.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }

    juce::String schemeOf (const juce::URL& url)
    {
        return url.getScheme().toLowerCase();
    }

    // The files a folder hands over: those lying directly in it, hidden ones left out.
    juce::StringArray visibleFilesIn (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            if (! file.isHidden() && ! file.getFileName().startsWithChar ('.'))
                paths.add (file.getFullPathName());

        paths.sort (false);
        return paths;
    }

    // Whether an update archive's entry makes the whole archive unacceptable: a link, a name that
    // climbs out ("..", as a whole step), an absolute or drive name, or a backslash. Two dots
    // inside a name ("fw..v2.bin") are only a name.
    bool isRefusedUpdateEntry (const juce::ZipFile::ZipEntry& entry)
    {
        const auto& name = entry.filename;

        if (entry.isSymbolicLink || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
            return true;

        for (const auto& step : juce::StringArray::fromTokens (name, "/", {}))
            if (step == "..")
                return true;

        return false;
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
        connectionState = static_cast<int> (commProperties.getConnectedStatus());
        deviceGeneration = commProperties.getConnectedDeviceGeneration();
    };

    commProperties.onConnectedStatus = [takeLinkState] (ConnectionStatus) { takeLinkState(); };
    commProperties.onHardwareSerialNumber = [takeLinkState] (juce::String) { takeLinkState(); };
    commProperties.attachExisting (runtimeBranch);
    commProperties.setListening (true);
    takeLinkState();

    deviceProperties.attachExisting (runtimeBranch);
    deviceTreeHandle = std::make_shared<const juce::ValueTree> (deviceProperties.getTree());

    updateProperties.onSerialPortNameChanged = [this] (juce::String portName)
    {
        const juce::ScopedLock sl (portLock);

        if (serialPortName.isEmpty())
            serialPortName = portName;
    };
    updateProperties.onUploadCancel = [this] { cancel(); };
    updateProperties.attachOrCreate (runtimeBranch);
    updateProperties.setListening (true);
    updateTreeHandle = std::make_shared<const juce::ValueTree> (updateProperties.getTree());
}

FirmwareUpdaterService::~FirmwareUpdaterService()
{
    cancel();
    stopThread (timing.stopTimeoutMs);
    writeLogFile();
}

FirmwareUpdaterService& FirmwareUpdaterService::getInstance (const juce::String& folderOrName,
                                                             juce::ValueTree, juce::ValueTree runtimeBranch)
{
    const juce::ScopedLock sl (instanceLock);

    if (instance == nullptr)
        instance.reset (new FirmwareUpdaterService (folderOrName, std::move (runtimeBranch)));

    return *instance;
}

void FirmwareUpdaterService::deleteInstance()
{
    std::unique_ptr<FirmwareUpdaterService> ending;

    {
        const juce::ScopedLock sl (instanceLock);
        ending = std::move (instance);
    }
}

bool FirmwareUpdaterService::isUpdateThreadRunning()
{
    const juce::ScopedLock sl (instanceLock);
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
    return instance != nullptr && instance->isNewerThanInstalled (installedVersion);
}

//==================================================================================================
bool FirmwareUpdaterService::refuseWhileRunning()
{
    // A job that has written its final status only tidies up: worth a short wait.
    if (isThreadRunning() && jobFinished.load())
        waitForThreadToExit (timing.finishingJobWaitMs);

    if (! isThreadRunning())
        return false;

    VeltLogger::log (logSource, threadRunningLine);
    return true;
}

bool FirmwareUpdaterService::startJob (bool isRequest)
{
    jobIsRequest = isRequest;
    jobFinished = false;

    if (isRequest)
        setLastError ({});

    stopRequested = false;
    outcome = Outcome::none;
    jobActive = true;

    if (startThread())
        return true;

    jobActive = false;
    VeltLogger::log (logSource, "requestUpdate -- the update thread could not be started.");

    if (isRequest)
        postUpdateState ([] (FirmwareUpdateProperties& state) { state.setUploadStatusForced (Status::uploadFailed); });

    return false;
}

void FirmwareUpdaterService::checkForUpdates()
{
    checkRequested = true;

    if (refuseWhileRunning())
        return;

    startJob (false);
}

void FirmwareUpdaterService::checkForUpdatesAt (const juce::String& address)
{
    {
        const juce::ScopedLock sl (feedLock);
        feedUrl = juce::URL (address);
    }

    if (address.isNotEmpty())
        checkForUpdates();
}

juce::String FirmwareUpdaterService::getFeedAddress() const
{
    const juce::ScopedLock sl (feedLock);
    return feedUrl.toString (true);
}

bool FirmwareUpdaterService::requestUpdate (const juce::String& version, const juce::String& portName)
{
    if (refuseWhileRunning())
        return false;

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

        if (extension == ".zip" && ! file.getFileName().contains ("esp32"))
        {
            auto data = std::make_unique<juce::MemoryBlock>();

            if (! file.loadFileAsData (*data) || static_cast<juce::int64> (data->getSize()) < file.getSize())
            {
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
    filesAreTemporary = false;
    return startJob (true);
}

void FirmwareUpdaterService::cancel()
{
    stopRequested = true;
    signalThreadShouldExit();
    notify();

    if (jobActive.load())
        decide (Outcome::canceled);

    const juce::ScopedLock sl (streamLock);

    if (currentStream != nullptr)
        currentStream->cancel();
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
juce::String FirmwareUpdaterService::getLatestVersion() const
{
    const juce::ScopedLock sl (updatesLock);
    return updates.isEmpty() ? juce::String() : updates.getUnchecked (0)->version;
}

juce::Array<FirmwareUpdaterService::UpdateInfo> FirmwareUpdaterService::getUpdates() const
{
    const juce::ScopedLock sl (updatesLock);
    juce::Array<UpdateInfo> copy;

    for (const auto* update : updates)
        copy.add (*update);

    return copy;
}

bool FirmwareUpdaterService::isNewerThanInstalled (const juce::String& installed) const
{
    const auto latest = getLatestVersion();

    if (latest == installed)
        return false;

    const auto installedParts = FirmwareFeed::versionComponents (installed);
    const auto latestParts = FirmwareFeed::versionComponents (latest);

    if (std::all_of (installedParts.begin(), installedParts.end(), [] (juce::int64 part) { return part == 0; }))
        return false;

    if (installedParts.size() != latestParts.size())
        return false;

    for (size_t i = 0; i < latestParts.size(); ++i)
        if (latestParts[i] != installedParts[i])
            return latestParts[i] > installedParts[i];

    return false;
}

//==================================================================================================
void FirmwareUpdaterService::run()
{
    feedRead = FeedRead::notTried;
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
    stage = "reading the feed";

    if (checkRequested.load())
        readAppcast();

    juce::String version;
    {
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
        if (! extractUpdate())
            return;

        hasFiles = ! getUpdateFiles().isEmpty();
    }

    if (! hasFiles || threadShouldExit())
    {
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
        if (stopRequested.load())
            decide (Outcome::canceled);

        // An installer that returns without a word has not installed everything.
        decide (Outcome::failed);

        const auto ending = outcome.load();

        if (ending == Outcome::canceled)
        {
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

    jobActive = false;
    jobFinished = true;
}

void FirmwareUpdaterService::decide (Outcome decision)
{
    auto expected = Outcome::none;
    outcome.compare_exchange_strong (expected, decision);
}

//==================================================================================================
bool FirmwareUpdaterService::isAllowedFeedUrl (const juce::URL& url) const
{
    const auto scheme = schemeOf (url);
    return scheme == "https" || (scheme == "http" && isLoopbackHost (hostOf (url)));
}

std::unique_ptr<juce::WebInputStream> FirmwareUpdaterService::openStream (const juce::URL& first, int& statusCode,
                                                                         juce::String& refusal)
{
    statusCode = 0;
    refusal.clear();
    auto url = first;

    // Redirects are followed here, not by the URL library, so that each address is checked
    // against the rule before anything is asked of it.
    for (int hop = 0;; ++hop)
    {
        if (! isAllowedFeedUrl (url))
        {
            refusal = (hop == 0 ? "Refused address " : "Refused redirect to ") + url.toString (true)
                    + " (only https, or http to this computer, is used)";
            VeltLogger::log (logSource, refusal);
            return nullptr;
        }

        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (timing.connectionTimeoutMs);
        stream->withNumRedirectsToFollow (0);

        {
            const juce::ScopedLock sl (streamLock);

            if (threadShouldExit())
                return nullptr;

            currentStream = stream.get();
        }

        const auto connected = stream->connect (nullptr);
        statusCode = stream->getStatusCode();

        if (! connected || threadShouldExit())
        {
            releaseStream();
            return nullptr;
        }

        if (! isRedirect (statusCode))
            return stream;

        const auto location = stream->getResponseHeaders()["Location"].trim();
        releaseStream();

        if (location.isEmpty() || hop >= maximumRedirects)
            return nullptr;

        url = resolveLocation (url, location);
        addLogLine ("Redirected to " + url.toString (true));
    }
}

bool FirmwareUpdaterService::isRedirect (int statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

juce::URL FirmwareUpdaterService::resolveLocation (const juce::URL& base, const juce::String& location)
{
    if (location.contains ("://"))
        return juce::URL (location);

    const auto scheme = base.getScheme();

    if (location.startsWith ("//"))
        return juce::URL (scheme + ":" + location);

    const auto text = base.toString (false);
    const auto origin = text.upToFirstOccurrenceOf ("://", true, false)
                      + text.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);

    if (location.startsWithChar ('/'))
        return juce::URL (origin + location);

    const auto path = text.fromFirstOccurrenceOf (origin, false, false);
    return juce::URL (origin + path.upToLastOccurrenceOf ("/", true, false) + (path.containsChar ('/') ? "" : "/") + location);
}

void FirmwareUpdaterService::releaseStream()
{
    const juce::ScopedLock sl (streamLock);
    currentStream = nullptr;
}

void FirmwareUpdaterService::readAppcast()
{
    juce::URL url;
    {
        const juce::ScopedLock sl (feedLock);
        url = feedUrl;
    }

    setStatusAndLog (Status::downloadingUpdateInfo);
    addLogLine ("Checking for update at " + url.toString (true));

    bool readAndParsed = false;

    const auto finish = [this, &readAndParsed]
    {
        // A check's result is told after its job (see run); a request's at once, while its job
        // runs, so that the offer does not come back over the request's own result.
        if (jobIsRequest.load())
            postUpdateState ([readAndParsed] (FirmwareUpdateProperties& state) { state.setUpdateInfoDownloaded (readAndParsed); });
        else
            feedRead = readAndParsed ? FeedRead::read : FeedRead::failed;
    };

    int statusCode = 0;
    juce::String refusal;
    auto stream = url.isEmpty() ? nullptr : openStream (url, statusCode, refusal);

    if (stream == nullptr || statusCode != 200)
    {
        releaseStream();
        // No failure status: the start-up check must not greet an offline user with a prompt.
        addLogLine ("Firmware Update ERROR:");

        if (refusal.isNotEmpty())
            addLogLine (refusal);

        addLogLine ("Unable to download FW Update appcast file");
        finish();
        return;
    }

    addLogLine ("Reading update info from server...");

    juce::MemoryOutputStream text;
    const auto read = text.writeFromInputStream (*stream, maximumFeedLength + 1);
    const auto complete = read <= maximumFeedLength && ! stream->isError() && ! threadShouldExit();
    releaseStream();
    stream.reset();

    juce::OwnedArray<UpdateInfo> fresh;
    auto parsed = juce::Result::fail ("it was not read whole");

    if (complete)
    {
        // Read aside and swapped in, so readers never see a half-sorted list.
        parsed = FirmwareFeed::read (text.toString(), fresh);

        if (parsed.failed())
            VeltLogger::log (logSource, "Refused the firmware feed: " + parsed.getErrorMessage());
    }

    if (parsed.failed())
    {
        finish();
        return;
    }

    const auto count = fresh.size();

    {
        const juce::ScopedLock sl (updatesLock);
        updates.swapWith (fresh);
    }

    addLogLine ("There are " + juce::String (count) + " updates available.");
    readAndParsed = true;
    finish();
}

void FirmwareUpdaterService::downloadRequestedUpdate()
{
    clearLog();

    juce::String version;
    UpdateInfo record;
    bool found = false;

    {
        const juce::ScopedReadLock sl (requestLock);
        version = requestedVersion;
        const juce::ScopedLock ul (updatesLock);

        for (const auto* update : updates)
        {
            if (update->version == version)
            {
                record = *update;
                found = true;
                break;
            }
        }
    }

    if (! found)
    {
        reportError ("Unable to find requested update - " + version);
        return;
    }

    setStatusAndLog (Status::downloadingUpdate);

    const auto failDownload = [&] { reportError ("Unable to download requested update - " + version); };

    // The length comes from the feed: refused before a byte is allocated for it.
    if (record.length < 0 || record.length > maximumUpdateLength)
    {
        failDownload();
        return;
    }

    if (threadShouldExit())
        return;

    int statusCode = 0;
    juce::String refusal;
    auto stream = openStream (record.url, statusCode, refusal);

    if (stream == nullptr || statusCode != 200)
    {
        releaseStream();

        if (refusal.isNotEmpty())
            reportError (refusal);

        failDownload();
        return;
    }

    auto data = std::make_unique<juce::MemoryBlock> (static_cast<size_t> (record.length));
    juce::int64 total = 0;

    while (total < record.length && ! threadShouldExit())
    {
        const auto chunk = static_cast<int> (std::min<juce::int64> (record.length - total, 1 << 16));
        const auto got = stream->read (static_cast<char*> (data->getData()) + total, chunk);

        if (got <= 0)
            break;

        total += got;
    }

    releaseStream();
    stream.reset();

    if (total < record.length)
    {
        failDownload();
        return;
    }

    const auto digest = juce::SHA256 (*data).toHexString();

    if (digest != record.sha256)
    {
        reportError ("Downloaded invalid update - " + version);
        return;
    }

    {
        const juce::ScopedWriteLock sl (requestLock);
        downloadedData = std::move (data);
    }

    setStatusAndLog (Status::extractingUpdate);
}

bool FirmwareUpdaterService::extractUpdate()
{
    juce::String version;
    std::unique_ptr<juce::MemoryBlock> data;

    {
        const juce::ScopedWriteLock sl (requestLock);
        version = requestedVersion;
        data = std::move (downloadedData);
    }

    const auto target = getDroppedFolder();
    const auto refuse = [&]
    {
        target.deleteRecursively();
        reportError ("Downloaded invalid update - " + version);
        return false;
    };

    if (ZipEntryNames::check (data->getData(), data->getSize()).failed())
        return refuse();

    juce::ZipFile zip (new juce::MemoryInputStream (data->getData(), data->getSize(), false), true);

    if (zip.getNumEntries() > maximumUpdateEntries)
        return refuse();

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (isRefusedUpdateEntry (*zip.getEntry (i)))
            return refuse();

    // The feed's digest covers the archive; each file is held to its entry's CRC-32 and size, as
    // inflated and as read back from the disk, since JUCE's reader checks neither.
    const auto sums = ZipEntryNames::checksums (data->getData(), data->getSize());

    if ((int) sums.size() != zip.getNumEntries())
        return refuse();

    const auto crcOf = [] (juce::uint32 crc, const void* bytes, size_t count)
    {
        return (juce::uint32) ::crc32 (crc, static_cast<const Bytef*> (bytes), (uInt) count);
    };

    // Whatever an earlier job left behind would be installed with this update.
    target.deleteRecursively();

    if (! target.createDirectory())
        return refuse();

    juce::StringArray written;
    juce::int64 bytesWritten = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto& name = entry.filename;

        // Only the archive's own top-level files are firmware; folders and hidden files are not.
        if (name.isEmpty() || name.containsChar ('/') || name.startsWithChar ('.'))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        const auto file = target.getChildFile (name);
        FileReplacement out (file);

        if (in == nullptr || out.getStatus().failed())
            return refuse();

        char buffer[1 << 15];
        juce::uint32 crc = crcOf (0, nullptr, 0);
        juce::int64 entryBytes = 0;

        for (;;)
        {
            const auto got = in->read (buffer, sizeof (buffer));

            if (got <= 0)
                break;

            // Counted as written, so an entry that claims less than it inflates to is caught too.
            bytesWritten += got;
            entryBytes += got;
            crc = crcOf (crc, buffer, static_cast<size_t> (got));

            if (bytesWritten > maximumUpdateLength || ! out.write (buffer, static_cast<size_t> (got)))
                return refuse();
        }

        if (entryBytes != entry.uncompressedSize || crc != sums[(size_t) i])
        {
            addLogLine ("\"" + name + "\" does not match its archive entry (its size or CRC-32 differs)");
            return refuse();
        }

        if (const auto committed = out.commit(); committed.failed())
        {
            addLogLine (committed.getErrorMessage());
            return refuse();
        }

        juce::MemoryBlock onDisk;

        if (RegularFileReader::load (file, maximumUpdateLength, onDisk).failed()
            || (juce::int64) onDisk.getSize() != entryBytes || crcOf (crcOf (0, nullptr, 0), onDisk.getData(), onDisk.getSize()) != crc)
        {
            addLogLine ("\"" + file.getFullPathName() + "\" does not read back as it was written");
            return refuse();
        }

        written.add (file.getFullPathName());
    }

    {
        const juce::ScopedWriteLock sl (requestLock);
        updateFiles = written;
    }

    addLogLine ("Extracted " + juce::String (written.size()) + " files for Firmware update");
    filesAreTemporary = true;
    return true;
}

bool FirmwareUpdaterService::checkDeviceGeneration()
{
    const auto generation = deviceGeneration.load();
    bool suits = false;

    for (const auto& path : getUpdateFiles())
    {
        const auto extension = juce::File (path).getFileExtension().toLowerCase();

        if (extension == ".bin")  { suits = generation == 2; break; }
        if (extension == ".hex")  { suits = generation != 2; break; }
    }

    if (suits)
        return true;

    reportError (generation == 2 ? "Attempting to install Kiru 1 firmware onto Kiru 2"
                                 : "Attempting to install Kiru 2 firmware onto Kiru 1");
    writeLogFile();
    return false;
}

//==================================================================================================
bool FirmwareUpdaterService::waitForConnectionState (int wanted, int count)
{
    for (int pauses = 0; connectionState.load() != wanted && pauses < count; ++pauses)
        if (! pauseUnlessStopped (timing.connectionPollMs))
            break;

    return connectionState.load() == wanted;
}

bool FirmwareUpdaterService::pauseUnlessStopped (int ms)
{
    // Against a deadline: a wake left over from an earlier stop must not shorten the pause.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, ms);

    while (! threadShouldExit())
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0)
            return true;

        wait (juce::jmax (1, (int) std::ceil (left)));
    }

    return false;
}

void FirmwareUpdaterService::postUpdateState (std::function<void (FirmwareUpdateProperties&)> change)
{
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
    runOnMessageThread ([tree = deviceTreeHandle]
    {
        KiruDeviceProperties device;
        device.attachExisting (*tree);
        device.setDfuMode();
    });
}

void FirmwareUpdaterService::setInstaller (std::unique_ptr<FirmwareInstaller> newInstaller)
{
    jassert (! isThreadRunning());
    installer = newInstaller != nullptr ? std::move (newInstaller) : std::make_unique<UnbuiltFirmwareInstaller>();
}

//==================================================================================================
juce::String FirmwareUpdaterService::formatLogTime (juce::Time time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto hours = time.getHours();
    const auto hour12 = hours % 12 == 0 ? 12 : hours % 12;

    return juce::String (time.getDayOfMonth()) + " " + months[time.getMonth()] + " " + juce::String (time.getYear())
         + " " + juce::String (hour12) + ":" + juce::String (time.getMinutes()).paddedLeft ('0', 2)
         + ":" + juce::String (time.getSeconds()).paddedLeft ('0', 2) + (hours < 12 ? "am" : "pm");
}

void FirmwareUpdaterService::addLogLine (const juce::String& text)
{
    {
        const juce::ScopedWriteLock sl (logLock);
        logLines.add (formatLogTime (juce::Time::getCurrentTime()) + " - " + text);
    }

    postLogPulse();
}

void FirmwareUpdaterService::postLogPulse()
{
    // One pulse pending at most: a view reads the whole log anyway.
    if (logPulsePending->exchange (true))
        return;

    runOnMessageThread ([tree = updateTreeHandle, pending = logPulsePending]
    {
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

    if (outcome.compare_exchange_strong (expected, Outcome::failed))
    {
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

        if (outcome.compare_exchange_strong (expected, decision))
            addLogLine (status);

        return;
    }

    postUpdateState ([status] (FirmwareUpdateProperties& state) { state.setUploadStatus (status); });
    addLogLine (status);
}

juce::String FirmwareUpdaterService::getLogText() const
{
    const juce::ScopedReadLock sl (logLock);
    juce::String text;

    for (const auto& line : logLines)
        text << line << "\n";

    return text;
}

void FirmwareUpdaterService::clearLog()
{
    const juce::ScopedWriteLock sl (logLock);
    logLines.clear();
}

void FirmwareUpdaterService::writeLogFile()
{
    const auto file = Pathfinder::getFirmwareUpdateLogFile();

    if (file.existsAsFile() && file.getSize() > maximumLogFileSize)
    {
        // Emptied, not rotated.
        if (FileReplacement::replaceWithData (file, nullptr, 0).failed())
            VeltLogger::log (logSource, "Firmware Update unable to empty the log file.");
    }

    if (installAttempted)
    {
        addLogLine ("Firmware update attempt complete.");
        VeltLogger::log (logSource, "Firmware Update complete at " + formatLogTime (juce::Time::getCurrentTime()));
        installAttempted = false;
    }

    const auto text = getLogText();

    if (text.isNotEmpty())
    {
        const auto withCrLf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        juce::FileOutputStream out (file);
        bool written = ! out.failedToOpen() && out.writeText (withCrLf, false, false, nullptr);

        if (written)
        {
            out.flush();
            written = out.getStatus().wasOk();
        }

        if (! written)
            VeltLogger::log (logSource, "Firmware Update unable to write log file.");
    }

    clearLog();
}

//==================================================================================================
juce::Result FirmwareUpdaterService::extractEmbeddedUtility (int kind) const
{
    return EmbeddedTools::extractEmbeddedUtility (kind, utilitiesFolder);
}
