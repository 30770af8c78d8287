#include "library/DirectoryContentMonitor.h"

#include "comm/Crc16.h"
#include "filenames/MediaFileNames.h"
#include "shell/RegularFileReader.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
    int comparePaths (const juce::File& a, const juce::File& b)
    {
        return std::strcmp (a.getFullPathName().toRawUTF8(), b.getFullPathName().toRawUTF8());
    }
}

bool DirectoryContentMonitor::pathBefore (const juce::File& a, const juce::File& b) noexcept
{
    return comparePaths (a, b) < 0;
}

//==================================================================================================
/** One walk's reading, shared by the job and its helper. Each batch is written by the one thread
    that took it, before its flag says it is done; the rest is atomic or under `publishing`. */
struct DirectoryContentMonitor::FileSearchJob::Walk
{
    struct ToRead
    {
        Listed listed;
        bool wasHeld = false;
    };

    explicit Walk (std::vector<ToRead> files)
        : toRead (std::move (files)),
          numBatches ((static_cast<int> (toRead.size()) + batchSize - 1) / batchSize),
          batches (static_cast<size_t> (numBatches)),
          lost (static_cast<size_t> (numBatches)),
          isDone (new std::atomic<bool>[static_cast<size_t> (numBatches)])
    {
        for (int b = 0; b < numBatches; ++b)
            isDone[b] = false;
    }

    const std::vector<ToRead> toRead;           // path order
    const int numBatches;
    std::vector<Batch> batches;
    std::vector<std::vector<juce::File>> lost;  // per batch: what was not there to read, or skipped
    std::unique_ptr<std::atomic<bool>[]> isDone;

    std::atomic<int> nextBatch { 0 };
    std::atomic<int> reading { 0 };             // threads inside a batch
    std::atomic<bool> stop { false };
    juce::WaitableEvent batchFinished;

    std::mutex publishing;
    int published = 0;                          // guarded by publishing: batches handed on or dropped
    juce::Array<juce::File> goneBeforeReading;  // guarded by publishing: goes with the first batch handed on
    std::optional<Batch> heldBack;              // guarded by publishing
    bool handedOnAny = false;                   // guarded by publishing
};

/** Reads with its job on another thread of the pool, for one walk; leaves the pool when nothing is
    left to read. */
class DirectoryContentMonitor::FileSearchJob::Helper : public juce::ThreadPoolJob
{
public:
    explicit Helper (FileSearchJob& ownerToHelp) : juce::ThreadPoolJob ("FileSearchJob helper"), owner (ownerToHelp) {}

    JobStatus runJob() override
    {
        std::shared_ptr<Walk> work;

        {
            const juce::ScopedLock sl (owner.lock);
            work = owner.currentWalk;
        }

        if (work != nullptr)
            owner.readBatches (*work, [this] { return shouldExit(); });

        return jobHasFinished;
    }

private:
    FileSearchJob& owner;
};

//==================================================================================================
DirectoryContentMonitor::DirectoryContentMonitor (juce::ThreadPool& poolToUse, const juce::String& extensionToUse,
                                                  ContentReader readerToUse, BatchArranger arrangerToUse)
    : pool (poolToUse), extension (extensionToUse), reader (std::move (readerToUse)), arranger (std::move (arrangerToUse))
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
    auto* job = jobs.add (std::make_unique<FileSearchJob> (folder, extension, reader, arranger, &pool));
    toldByJob.emplace_back();
    job->addChangeListener (this);
    pool.addJob (job, false);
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
    // By index: a listener may watch another folder while it is called.
    for (int j = 0; j < jobs.size(); ++j)
        for (auto& batch : jobs[j]->takeBatches())
            takeIn (j, batch);
}

bool DirectoryContentMonitor::isToldByAnotherJob (int jobIndex, const juce::String& path) const
{
    for (size_t j = 0; j < toldByJob.size(); ++j)
        if (static_cast<int> (j) != jobIndex && toldByJob[j].count (path) > 0)
            return true;

    return false;
}

void DirectoryContentMonitor::takeIn (int jobIndex, Batch& batch)
{
    // A file another watched folder holds too (one folder inside another) stays until both let go.
    juce::Array<juce::File> removed;

    if (batch.filesInWalk > 0)
        toldByJob[(size_t) jobIndex].reserve (toldByJob[(size_t) jobIndex].size() + (size_t) batch.filesInWalk);

    for (const auto& file : batch.removed)
    {
        const auto path = file.getFullPathName();

        if (toldByJob[(size_t) jobIndex].erase (path) == 0 || isToldByAnotherJob (jobIndex, path))
            continue;

        --numCurrentFiles;
        removed.add (file);
    }

    for (const auto& found : batch.files)
    {
        const auto path = found.file.getFullPathName();

        if (toldByJob[(size_t) jobIndex].insert (path).second && ! isToldByAnotherJob (jobIndex, path))
            ++numCurrentFiles;
    }

    if (batch.files.isEmpty() && removed.isEmpty())
        return;

    removedFiles = std::move (removed);
    const juce::ScopedValueSetter<bool> telling (tellingPartOfAWalk, ! batch.endsWalk);
    const juce::ScopedValueSetter<int> coming (filesOfWalkBeingTold, batch.filesInWalk);

    // A listener may remove itself (or another) while it is called: walk a copy and skip the gone.
    const auto toCall = listeners;

    for (int i = toCall.size(); --i >= 0;)
    {
        auto* listener = toCall.getUnchecked (i);

        if (! listeners.contains (listener))
            continue;

        listener->removeMissingFiles();

        if (listeners.contains (listener))
            listener->fileAdded (batch.files);
    }
}

bool DirectoryContentMonitor::isCurrentFile (const juce::File& file) const
{
    return isToldByAnotherJob (-1, file.getFullPathName());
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

    if (const auto index = jobs.indexOf (job); index >= 0)
    {
        toldByJob.erase (toldByJob.begin() + index);
        jobs.remove (index, true);
    }
}

//==================================================================================================
DirectoryContentMonitor::FileSearchJob::FileSearchJob (const juce::File& folderToScan, const juce::String& extensionToUse,
                                                       DirectoryContentMonitor::ContentReader readerToUse,
                                                       DirectoryContentMonitor::BatchArranger arrangerToUse,
                                                       juce::ThreadPool* helperPoolToUse)
    : juce::ThreadPoolJob ("FileSearchJob"),
      folder (folderToScan),
      extension (extensionToUse),
      reader (std::move (readerToUse)),
      arranger (std::move (arrangerToUse)),
      helperPool (helperPoolToUse),
      helper (std::make_unique<Helper> (*this))
{
    addListener (this);
}

DirectoryContentMonitor::FileSearchJob::~FileSearchJob()
{
    removeListener (this);
    removeHelperFromPool();
    // A change message still queued for the monitor must not reach it from a deleted job.
    removeAllChangeListeners();
}

void DirectoryContentMonitor::FileSearchJob::removeHelperFromPool()
{
    if (helperPool == nullptr)
        return;

    // The helper reads only between two files of a walk that still has some: it leaves at once.
    while (helperPool->contains (helper.get()) && ! helperPool->removeJob (helper.get(), true, removeTimeoutMs))
        VeltLogger::log ("DirectoryContentMonitor",
                         "The helper of the scan of " + folder.getFullPathName() + " has not stopped yet; still waiting");
}

juce::ThreadPoolJob::JobStatus DirectoryContentMonitor::FileSearchJob::runJob()
{
    const auto now = juce::Time::currentTimeMillis();

    if (waitStartMs == 0)
        waitStartMs = now;

    if (shouldExit())
        return jobNeedsRunningAgain;

    // The first walk goes at once: a folder just watched has nothing to show until it is done.
    if (hasWalked && now - waitStartMs < scanPeriodMs)
    {
        // Sleep until the walk is due, a second at most; a stop request wakes the job at once.
        juce::Thread::yield();
        wakeUp.wait (static_cast<int> (juce::jlimit<juce::int64> (1, idleSleepMs, scanPeriodMs - (now - waitStartMs))));
        return jobNeedsRunningAgain;
    }

    waitStartMs = 0;
    hasWalked = true;
    walk (folder);
    return jobNeedsRunningAgain;
}

std::optional<juce::Array<juce::File>> DirectoryContentMonitor::FileSearchJob::scan (const juce::File& folderToScan)
{
    if (! walk (folderToScan))
        return std::nullopt;

    juce::Array<juce::File> files;
    files.ensureStorageAllocated (static_cast<int> (held.size()));

    for (const auto& h : held)
        files.add (h.file);

    return files;
}

std::vector<DirectoryContentMonitor::Batch> DirectoryContentMonitor::FileSearchJob::takeBatches()
{
    std::vector<Batch> taken;
    const juce::ScopedLock sl (lock);
    taken.reserve (outbox.size());

    for (auto& batch : outbox)
        taken.push_back (std::move (batch));

    outbox.clear();
    return taken;
}

void DirectoryContentMonitor::FileSearchJob::publish (Batch batch)
{
    {
        const juce::ScopedLock sl (lock);
        outbox.push_back (std::move (batch));
    }

    sendChangeMessage();
}

std::optional<std::vector<DirectoryContentMonitor::FileSearchJob::Listed>>
DirectoryContentMonitor::FileSearchJob::list (const juce::File& folderToScan)
{
    if (shouldExit())
        return std::nullopt;

    std::vector<Listed> found;

    if (! folderToScan.isDirectory())
        return found;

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

        found.push_back ({ file, entry.getModificationTime(), entry.getFileSize() });
    }

    std::sort (found.begin(), found.end(), [] (const Listed& a, const Listed& b) { return pathBefore (a.file, b.file); });
    return found;
}

bool DirectoryContentMonitor::FileSearchJob::walk (const juce::File& folderToScan)
{
    auto listed = list (folderToScan);

    if (! listed.has_value())
        return false;

    // Both in path order: one walk side by side finds what is new, changed and gone.
    std::vector<Walk::ToRead> toRead;
    juce::Array<juce::File> gone;
    auto old = held.cbegin();

    for (const auto& now : *listed)
    {
        for (; old != held.cend() && pathBefore (old->file, now.file); ++old)
            gone.add (old->file);

        if (old != held.cend() && comparePaths (old->file, now.file) == 0)
        {
            if (old->modified != now.modified || old->size != now.size)
                toRead.push_back ({ now, true });

            ++old;
        }
        else
        {
            toRead.push_back ({ now, false });
        }
    }

    for (; old != held.cend(); ++old)
        gone.add (old->file);

    if (toRead.empty())
    {
        held = std::move (*listed);

        if (! gone.isEmpty())
            publish ({ {}, std::move (gone), true });

        return true;
    }

    auto work = std::make_shared<Walk> (std::move (toRead));
    work->goneBeforeReading = std::move (gone);

    if (! readAll (work))
        return false;

    publishDone (*work, true);
    hold (std::move (*listed), *work);
    return true;
}

bool DirectoryContentMonitor::FileSearchJob::readAll (const std::shared_ptr<Walk>& work)
{
    if (helperPool != nullptr && work->numBatches > 1)
    {
        {
            const juce::ScopedLock sl (lock);
            currentWalk = work;
        }

        if (! helperPool->contains (helper.get()))
            helperPool->addJob (helper.get(), false);
    }

    readBatches (*work, [this] { return shouldExit(); });

    // The helper may still be reading a batch it took.
    while (work->reading.load() > 0)
    {
        if (shouldExit())
            work->stop = true;

        work->batchFinished.wait (50);
    }

    {
        const juce::ScopedLock sl (lock);
        currentWalk.reset();
    }

    removeHelperFromPool();

    return ! (work->stop.load() || work->nextBatch.load() < work->numBatches);
}

void DirectoryContentMonitor::FileSearchJob::hold (std::vector<Listed> listed, const Walk& work)
{
    // What could not be read is not held: the next walk tries it again.
    std::vector<juce::File> notRead;

    for (const auto& lost : work.lost)
        notRead.insert (notRead.end(), lost.begin(), lost.end());

    if (notRead.empty())
    {
        held = std::move (listed);
    }
    else
    {
        held.clear();
        auto skip = notRead.cbegin();

        for (auto& now : listed)
        {
            if (skip != notRead.cend() && comparePaths (*skip, now.file) == 0)
                ++skip;
            else
                held.push_back (std::move (now));
        }
    }
}

void DirectoryContentMonitor::FileSearchJob::readBatches (Walk& work, const std::function<bool()>& isToldToStop)
{
    for (;;)
    {
        if (work.stop.load() || isToldToStop())
            return;

        // Counted before it is taken, so that the job never misses a batch still being read.
        ++work.reading;
        const int b = work.nextBatch++;

        if (b >= work.numBatches)
        {
            --work.reading;
            work.batchFinished.signal();
            return;
        }

        Batch batch;
        std::vector<juce::File> lost;
        const auto begin = static_cast<size_t> (b) * batchSize;
        const auto end = std::min (work.toRead.size(), begin + batchSize);
        bool abandoned = false;

        for (auto i = begin; i < end; ++i)
        {
            if (work.stop.load() || isToldToStop())
            {
                abandoned = true;
                break;
            }

            const auto& item = work.toRead[i];

            if (auto read = readFile (item.listed.file, item.listed.modified, item.listed.size))
            {
                batch.files.add (std::move (*read));
            }
            else
            {
                lost.push_back (item.listed.file);

                // Held before, as a file that could be read: now it is gone for the listeners.
                if (item.wasHeld)
                    batch.removed.add (item.listed.file);
            }
        }

        if (! abandoned)
        {
            if (arranger != nullptr && ! batch.files.isEmpty())
                arranger (batch.files);

            work.batches[(size_t) b] = std::move (batch);
            work.lost[(size_t) b] = std::move (lost);
            work.isDone[b] = true;
        }
        else
        {
            // An unfinished batch ends the walk: what it holds is read again at the next one.
            work.stop = true;
        }

        --work.reading;
        work.batchFinished.signal();

        if (abandoned)
            return;

        publishDone (work, false);
    }
}

void DirectoryContentMonitor::FileSearchJob::publishDone (Walk& work, bool walkIsOver)
{
    const std::lock_guard<std::mutex> sl (work.publishing);

    for (; work.published < work.numBatches && work.isDone[work.published].load(); ++work.published)
    {
        auto& batch = work.batches[(size_t) work.published];

        if (! work.goneBeforeReading.isEmpty())
        {
            batch.removed.addArray (work.goneBeforeReading);
            work.goneBeforeReading.clearQuick();
            std::sort (batch.removed.begin(), batch.removed.end(), pathBefore);
        }

        if (batch.files.isEmpty() && batch.removed.isEmpty())
            continue;

        if (! work.handedOnAny)
        {
            batch.filesInWalk = static_cast<int> (work.toRead.size());
            work.handedOnAny = true;
        }

        if (work.heldBack.has_value())
            publish (std::move (*work.heldBack));

        work.heldBack = std::move (batch);
    }

    if (walkIsOver && work.heldBack.has_value())
    {
        work.heldBack->endsWalk = true;
        publish (std::move (*work.heldBack));
        work.heldBack.reset();
    }
}

std::optional<DirectoryContentMonitor::FoundFile> DirectoryContentMonitor::FileSearchJob::readFile (const juce::File& file, juce::Time modified,
                                                                                                    juce::int64 size) const
{
    FoundFile found { file, modified, size, 0, {}, false, {}, {}, {}, -1 };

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

    // What the message thread would otherwise work out for every file.
    found.uuid = uuidFromFileName (file.getFullPathName());
    found.urlText = juce::URL (file).toString (true);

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

    {
        const juce::ScopedLock sl (skippedLock);

        if (! skipped.empty())
            skipped.erase (file.getFullPathName());
    }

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
    {
        const juce::ScopedLock sl (skippedLock);
        auto& logged = skipped[file.getFullPathName()];

        if (logged == reason)
            return;

        logged = reason;
    }

    VeltLogger::log ("DirectoryContentMonitor", "Skipped \"" + file.getFullPathName() + "\": " + reason);
}
