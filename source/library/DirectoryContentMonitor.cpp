#include "library/DirectoryContentMonitor.h"

#include "comm/Crc16.h"
#include "shell/VeltLogger.h"

DirectoryContentMonitor::DirectoryContentMonitor (juce::ThreadPool& poolToUse, const juce::String& extensionToUse,
                                                  ContentReader readerToUse)
    : pool (poolToUse), extension (extensionToUse), reader (std::move (readerToUse))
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
    FileMap merged;

    for (auto* job : jobs)
    {
        // The result is shared and never changed once published, so no lock is held while copying.
        const auto result = job->getLastResult();

        if (result != nullptr)
            merged.insert (result->begin(), result->end());
    }

    juce::Array<FoundFile> changed;
    bool removed = false;

    for (const auto& [file, found] : merged)
    {
        const auto old = currentFiles.find (file);

        if (old == currentFiles.end() || old->second.modified != found.modified || old->second.size != found.size)
            changed.add (found);
    }

    for (const auto& entry : currentFiles)
        if (merged.find (entry.first) == merged.end())
            removed = true;

    if (changed.isEmpty() && ! removed)
        return;

    currentFiles = std::move (merged);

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

    for (const auto& entry : juce::RangedDirectoryIterator (folderToScan, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (shouldExit())
            return std::nullopt;

        const auto& file = entry.getFile();

        if (! file.hasFileExtension (extension))
            continue;

        const auto modified = entry.getModificationTime();
        const auto size = entry.getFileSize();
        const auto old = previous->find (file);

        if (old != previous->end() && old->second.modified == modified && old->second.size == size)
            found.emplace (file, old->second);
        else
            found.emplace (file, readFile (file, modified, size));
    }

    return found;
}

DirectoryContentMonitor::FoundFile DirectoryContentMonitor::FileSearchJob::readFile (const juce::File& file, juce::Time modified,
                                                                                     juce::int64 size) const
{
    FoundFile found { file, modified, size, 0, {}, false };

    // Sample-pool files are large and their copies are told apart by name: never read.
    if (file.getFileExtension() == ".wav")
        return found;

    if (! reader)
    {
        found.crc = Crc16().calculateForFile (file);
        return found;
    }

    // Read once for both the checksum and the parse.
    juce::MemoryBlock content;

    if (file.loadFileAsData (content))
    {
        found.crc = Crc16().calculate (content.getData(), static_cast<long long> (content.getSize()));
        found.content = reader (file, content);
    }

    found.contentRead = true;
    return found;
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
