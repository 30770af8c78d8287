#include "library/DirectoryContentMonitor.h"

#include "comm/Crc16.h"
#include "shell/RegularFileReader.h"
#include "shell/VeltLogger.h"

DirectoryContentMonitor::DirectoryContentMonitor (juce::ThreadPool& poolToUse, const juce::String& extensionToUse,
                                                  ContentReader readerToUse)
    : pool (poolToUse), extension (extensionToUse), reader (std::move (readerToUse)),
      currentFiles (std::make_shared<const FileMap>())
{
}

DirectoryContentMonitor::~DirectoryContentMonitor()
{
    for (int i = jobs.size(); --i >= 0;)
        removeJob (jobs[i]);
}

void DirectoryContentMonitor::addWatchedFolder (const juce::File& folder)
{
    if (! folder.isDirectory() || folders.contains (folder))
        return;

    folders.add (folder);
    auto* job = jobs.add (std::make_unique<FileSearchJob> (folder, extension, reader));
    job->addChangeListener (this);
    pool.addJob (job, false);
    mergeResults();
}

void DirectoryContentMonitor::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void DirectoryContentMonitor::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void DirectoryContentMonitor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    mergeResults();
}

void DirectoryContentMonitor::mergeResults()
{
    std::vector<std::shared_ptr<const FileMap>> results;
    results.reserve (static_cast<size_t> (jobs.size()));

    // A result is shared and never changed once published, so no lock is held while reading it.
    for (auto* job : jobs)
        results.push_back (job->getLastResult());

    if (results == mergedResults)
        return;

    mergedResults = results;

    // One job (the usual case): its result is shared as it is, not copied.
    std::shared_ptr<const FileMap> merged;

    if (results.size() == 1 && results.front() != nullptr)
    {
        merged = results.front();
    }
    else
    {
        auto united = std::make_shared<FileMap>();

        for (const auto& result : results)
            if (result != nullptr)
                united->insert (result->begin(), result->end());

        merged = std::move (united);
    }

    // Both maps are in path order: one walk side by side finds what is new, changed and gone. A
    // file seen before has the same key text as before, so most steps compare two pointers.
    juce::Array<FoundFile> changed;
    juce::Array<juce::File> removed;
    const auto before = merged->key_comp();
    const auto sameFile = [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().getCharPointer() == b.getFullPathName().getCharPointer() || a == b;
    };
    auto old = currentFiles->cbegin();

    // A first merge hands on everything: room for it at once, not grown in steps.
    if (currentFiles->empty())
        changed.ensureStorageAllocated (static_cast<int> (merged->size()));

    for (const auto& [file, found] : *merged)
    {
        for (; old != currentFiles->cend() && ! sameFile (old->first, file) && before (old->first, file); ++old)
            removed.add (old->first);

        if (old != currentFiles->cend() && sameFile (old->first, file))
        {
            if (old->second.modified != found.modified || old->second.size != found.size)
                changed.add (found);

            ++old;
        }
        else
        {
            changed.add (found);
        }
    }

    for (; old != currentFiles->cend(); ++old)
        removed.add (old->first);

    if (changed.isEmpty() && removed.isEmpty())
        return;

    currentFiles = std::move (merged);
    removedFiles = std::move (removed);

    // A listener may remove itself (or another) while it is called: walk a copy and skip the gone.
    const auto toCall = listeners;

    for (int i = toCall.size(); --i >= 0;)
    {
        auto* listener = toCall.getUnchecked (i);

        if (! listeners.contains (listener))
            continue;

        listener->removeMissingFiles();

        if (listeners.contains (listener))
            listener->fileAdded (changed);
    }
}

void DirectoryContentMonitor::removeJob (FileSearchJob* job)
{
    if (pool.contains (job))
    {
        // Deleting a job the pool may still run would be a use after free: wait as long as it takes.
        while (! pool.removeJob (job, true, removeTimeoutMs))
            VeltLogger::log ("DirectoryContentMonitor",
                             "The scan of " + job->getFolder().getFullPathName() + " has not stopped yet; still waiting");
    }

    if (jobs.contains (job))
        jobs.removeObject (job, true);
}

//==================================================================================================
DirectoryContentMonitor::FileSearchJob::FileSearchJob (const juce::File& folderToScan, const juce::String& extensionToUse,
                                                       DirectoryContentMonitor::ContentReader readerToUse)
    : juce::ThreadPoolJob ("FileSearchJob"),
      folder (folderToScan),
      extension (extensionToUse),
      reader (std::move (readerToUse)),
      lastResult (std::make_shared<const FileMap>())
{
    addListener (this);
}

DirectoryContentMonitor::FileSearchJob::~FileSearchJob()
{
    removeListener (this);
    // A change message still queued for the monitor must not reach it from a deleted job.
    removeAllChangeListeners();
}

juce::ThreadPoolJob::JobStatus DirectoryContentMonitor::FileSearchJob::runJob()
{
    const auto now = juce::Time::currentTimeMillis();

    if (waitStartMs == 0)
        waitStartMs = now;

    if (shouldExit())
        return jobNeedsRunningAgain;

    if (now - waitStartMs < scanPeriodMs)
    {
        // Sleep until the scan is due, a second at most; a stop request wakes the job at once.
        juce::Thread::yield();
        wakeUp.wait (static_cast<int> (juce::jlimit<juce::int64> (1, idleSleepMs, scanPeriodMs - (now - waitStartMs))));
        return jobNeedsRunningAgain;
    }

    waitStartMs = 0;
    auto found = scan (folder);

    if (found.has_value() && ! shouldExit())
    {
        const juce::ScopedLock sl (lock);

        if (! sameFiles (*found, *lastResult))
        {
            lastResult = std::make_shared<const FileMap> (std::move (*found));
            sendChangeMessage();
        }
    }

    return jobNeedsRunningAgain;
}

std::optional<DirectoryContentMonitor::FileMap> DirectoryContentMonitor::FileSearchJob::scan (const juce::File& folderToScan)
{
    if (shouldExit())
        return std::nullopt;

    FileMap found;

    if (! folderToScan.isDirectory())
        return found;

    const auto previous = getLastResult();

    for (const auto& entry : juce::RangedDirectoryIterator (folderToScan, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (shouldExit())
            return std::nullopt;

        const auto& file = entry.getFile();

        if (! file.hasFileExtension (extension))
            continue;

        // Named like an item, it would seem to be one that the library has lost.
        if (entry.isDirectory())
        {
            logSkipped (file, "it is a folder, not a regular file");
            continue;
        }

        const auto modified = entry.getModificationTime();
        const auto size = entry.getFileSize();
        const auto old = previous->find (file);

        if (old != previous->end() && old->second.modified == modified && old->second.size == size)
            found.emplace (old->first, old->second);   // the old key shares its text: merges compare it at once
        else if (auto read = readFile (file, modified, size))
            found.emplace (file, std::move (*read));
    }

    return found;
}

std::optional<DirectoryContentMonitor::FoundFile> DirectoryContentMonitor::FileSearchJob::readFile (const juce::File& file, juce::Time modified,
                                                                                                    juce::int64 size) const
{
    FoundFile found { file, modified, size, 0, {}, false, {} };

    // A FIFO would block the scan for ever, a link to a device would never end.
    if (const auto kind = RegularFileReader::describeIrregular (file); kind.isNotEmpty())
    {
        logSkipped (file, "it is " + kind + ", not a regular file");
        return std::nullopt;
    }

    const bool isWav = file.getFileExtension() == ".wav";
    const auto limit = isWav ? RegularFileReader::sampleFileLimit : RegularFileReader::libraryItemLimit;

    if (size > limit)
    {
        logSkipped (file, "it is " + juce::String (size) + " bytes, more than the " + juce::String (limit) + " allowed");
        return std::nullopt;
    }

    // Sample-pool files are large and their copies are told apart by name: never read.
    if (isWav)
        return found;

    // Read once for both the checksum and the parse.
    juce::MemoryBlock content;

    if (const auto read = RegularFileReader::load (file, limit, content); read.failed())
    {
        if (! file.exists())
            return std::nullopt;

        logSkipped (file, read.getErrorMessage());
        return std::nullopt;
    }

    found.crc = Crc16().calculate (content.getData(), static_cast<long long> (content.getSize()));

    if (! skipped.empty())
        skipped.erase (file.getFullPathName());

    if (reader)
    {
        found.content = reader (file, content, found.whyNot);
        found.contentRead = true;
    }

    // Deleted between its listing and its reading: it is not there to record, nor corrupted.
    if (found.crc == 0 && ! found.content.isValid() && ! file.existsAsFile())
        return std::nullopt;

    return found;
}

void DirectoryContentMonitor::FileSearchJob::logSkipped (const juce::File& file, const juce::String& reason) const
{
    auto& logged = skipped[file.getFullPathName()];

    if (logged == reason)
        return;

    logged = reason;
    VeltLogger::log ("DirectoryContentMonitor", "Skipped \"" + file.getFullPathName() + "\": " + reason);
}

std::shared_ptr<const DirectoryContentMonitor::FileMap> DirectoryContentMonitor::FileSearchJob::getLastResult() const
{
    const juce::ScopedLock sl (lock);
    return lastResult;
}

bool DirectoryContentMonitor::FileSearchJob::sameFiles (const FileMap& a, const FileMap& b)
{
    if (a.size() != b.size())
        return false;

    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second.modified != ib->second.modified || ia->second.size != ib->second.size)
            return false;

    return true;
}
