/*
 * Keeps the one firmware update service of the process and unpacks zip archives held in memory
 * into a folder. instanceLock guards the making, deleting and asking after the service, while each
 * service's own lock guards the feed address and the check flag that callers share with its
 * thread. Unpacking uses none of that state: unzipEmbeddedArchive first puts each entry through
 * refusalOf, then makes the folder and passes the entries in order to unpackEntry, which decides
 * whether an existing file stays and writes new ones through a temporary file.
 */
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

    // Entry names use "/", some tools write "\"; both separate folders here.
    juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }

    // Why the entry may not be unpacked into the folder, or empty when it may.
    juce::String refusalOf (const juce::ZipFile::ZipEntry& entry, const juce::File& folder)
    {
        const auto path = entryPath (entry);

        // Nothing to refuse, because unpackEntry skips an entry without a name.
        if (path.isEmpty())
            return {};

        if (entry.isSymbolicLink)
            return "entry " + path + " is a symbolic link";

        // The colon test catches drive paths such as "C:/tool", and with them any other name that
        // holds a colon.
        if (path.startsWithChar ('/') || path.containsChar (':'))
            return "entry " + path + " has an absolute path";

        // Compares whole steps, so "a..b" passes, while "a/../b" is refused even though it would
        // end inside the folder.
        for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
            if (step == "..")
                return "entry " + path + " steps out of its folder";

        // The resolved path has the last word, which catches forms the text tests let through,
        // such as a leading "~" that JUCE reads as a home folder on macOS and Linux.
        if (! folder.getChildFile (path).isAChildOf (folder))
            return "entry " + path + " is outside the target folder";

        return {};
    }

    // A link on the way down would carry the write somewhere else.
    bool passesThroughLink (const juce::File& folder, const juce::File& target)
    {
        // Climbs from the target's parent and stops at the folder, which is not tested itself: for
        // folder/a/b/tool it looks at a/b, then a. A file directly in the folder has no step to
        // test.
        for (auto f = target.getParentDirectory(); f != folder && f.isAChildOf (folder); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return true;

        return false;
    }

    juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& folder, bool replaceWhenOlder)
    {
        const auto& entry = *zip.getEntry (index);
        const auto path = entryPath (entry);
        const auto target = folder.getChildFile (path);

        if (path.isEmpty())
            return juce::Result::ok();

        // Zip archives mark a folder entry by a trailing slash. Making a folder that already
        // exists succeeds, so a repeated unpacking passes here.
        if (path.endsWithChar ('/'))
            return target.createDirectory();

        if (passesThroughLink (folder, target))
            return juce::Result::fail ("entry " + path + " would be written through a symbolic link");

        // Has to come before the exists test below, which would otherwise count the folder as a
        // file already unpacked.
        if (target.isDirectory())
            return juce::Result::fail ("a folder stands where " + target.getFullPathName() + " goes");

        // An existing file gives way only when replacing is asked for and its time is strictly
        // earlier than the entry's; equal times keep it.
        if (target.exists() && ! (replaceWhenOlder && target.getLastModificationTime() < entry.fileTime))
            return juce::Result::ok();

        if (auto made = target.getParentDirectory().createDirectory(); made.failed())
            return juce::Result::fail ("cannot make " + target.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage());

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail ("cannot read entry " + path);

        // Sits beside the target and is deleted by its destructor, so each early return below
        // leaves the old file as it was and no partial one behind.
        juce::TemporaryFile temporary (target);

        {
            // The inner scope closes the stream before the swap below; Windows does not let a file
            // be moved while it is open like this.
            juce::FileOutputStream out (temporary.getFile());

            if (out.failedToOpen())
                return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());

            // -1 copies until the stream ends. The byte count must equal the size the archive
            // states, so a truncated entry never replaces a good file.
            if (out.writeFromInputStream (*in, -1) != entry.uncompressedSize || ! in->isExhausted())
                return juce::Result::fail ("entry " + path + " is damaged");

            // Output is buffered, so a full disk may show only once the rest is flushed; the
            // status is therefore read after this.
            out.flush();

            if (out.getStatus().failed())
                return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot replace " + target.getFullPathName());

        // The entry's time is what the next unpacking compares with. A file dated 10 March but
        // unpacked on the 20th still gives way to an entry of the 15th; with the time of writing
        // it would stay.
        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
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
    // The thread must be over before the members it can reach are destroyed. stopThread asks it to
    // exit, waits up to 5000 ms and then ends it by force.
    stopThread (stopTimeoutMs);
}

FirmwareUpdaterService& FirmwareUpdaterService::getInstance (const juce::String& folderOrName,
                                                             juce::ValueTree persistentTree,
                                                             juce::ValueTree runtimeTree)
{
    const juce::ScopedLock sl (instanceLock);

    // Uses new because make_unique cannot reach the private constructor. The reference returned
    // stays valid only until deleteInstance.
    if (instance == nullptr)
        instance.reset (new FirmwareUpdaterService (folderOrName, std::move (persistentTree), std::move (runtimeTree)));

    return *instance;
}

void FirmwareUpdaterService::deleteInstance()
{
    // Held while the thread is stopped, so getInstance and isUpdateThreadRunning may block for
    // that time but never meet a half deleted service.
    const juce::ScopedLock sl (instanceLock);
    instance.reset();
}

bool FirmwareUpdaterService::isUpdateThreadRunning()
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr && instance->isThreadRunning();
}

void FirmwareUpdaterService::checkForUpdatesAt (const juce::String& address)
{
    if (address.isEmpty())
    {
        const juce::ScopedLock sl (lock);
        feedAddress = address;
        return;
    }

    if (isThreadRunning())
    {
        VeltLogger::log ("FirmwareUpdaterService", "requestUpdate -- thread already running.");
        return;
    }

    {
        // Both values are set in one locked step before the start, so the thread can find them
        // from its first moment. They stay set when the start fails.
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

juce::Result FirmwareUpdaterService::unzipEmbeddedArchive (const void* data, size_t size, const juce::File& targetFolder,
                                                          bool replaceWhenOlder)
{
    if (data == nullptr || size == 0)
        return juce::Result::fail ("Zipped FW utility file is empty");

    // The stream reads the caller's bytes without copying them (false), so they must stay valid
    // until this call returns; the zip object deletes the stream (true).
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    // Bytes that are no zip archive also end up here, since JUCE then finds no entries.
    if (zip.getNumEntries() == 0)
        return juce::Result::fail ("Zipped FW utility file holds no entries");

    // Every entry is checked before any is written: a tool half unpacked is worse than none.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto refusal = refusalOf (*zip.getEntry (i), targetFolder); refusal.isNotEmpty())
            return juce::Result::fail ("Zipped FW utility file refused: " + refusal);

    if (auto made = targetFolder.createDirectory(); made.failed())
        return juce::Result::fail ("cannot make " + targetFolder.getFullPathName() + ": " + made.getErrorMessage());

    // Ends at the first failure. Entries written before it stay in the folder, and a repeated call
    // treats them like any other existing file.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto result = unpackEntry (zip, i, targetFolder, replaceWhenOlder); result.failed())
            return result;

    return juce::Result::ok();
}

void FirmwareUpdaterService::run()
{
    // The feed check, downloads and installs come with the firmware update subsystem.
}
