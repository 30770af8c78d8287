#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/**
    Keeps, for one media manager, the files of one kind that exist anywhere below its watched
    folders, and tells the manager on the message thread whenever they change.

    Threads: one FileSearchJob per folder runs on a shared juce::ThreadPool (not owned; it must
    outlive the monitor). A job walks its folder about every 2 s and does the expensive part there:
    it reads every new or changed file once, takes its CRC-16 and, when the monitor was given a
    ContentReader, parses it. Files it has seen with the same size and modification time are not
    read again. The job publishes its result under its own lock and broadcasts a change message;
    everything else (the merge, the listener calls, the monitor's members) belongs to the message
    thread and takes no lock.

    Listeners hear removeMissingFiles (getRemovedFiles names the files that went), then fileAdded
    with only the files that are new or changed since they were last told, so an idle or slightly
    changed library costs the message thread almost nothing. A merge walks the jobs' results side
    by side with the current files once, and does nothing when no job published anything new.

    Destruction removes the jobs last first. A job is told to stop, which it notices between two
    entries of its walk, and the monitor waits until the pool has really let go of it before it is
    deleted: a removal that times out is logged and waited for again, never followed by a delete.
*/
class DirectoryContentMonitor : public juce::ChangeListener
{
public:
    /** One file as its scan job found it. */
    struct FoundFile
    {
        juce::File file;
        juce::Time modified;
        juce::int64 size = 0;
        /** 0 for ".wav" (exactly that extension, which is never read), else the CRC-16 of the
            content (0 when it could not be read). */
        std::uint16_t crc = 0;
        /** What the ContentReader made of the content, or an invalid tree (no reader, unreadable,
            refused or not parsable); the tree is fresh and shared with no one. */
        juce::ValueTree content;
        /** True when a ContentReader ran on this file. */
        bool contentRead = false;
        /** Why the ContentReader gave an invalid tree. */
        juce::String whyNot;
    };

    /** Found files by file, in the platform's path order. */
    using FileMap = std::map<juce::File, FoundFile>;

    /** Turns a file's bytes into a tree, or an invalid tree and why not when they are not what
        is expected. Runs on a pool thread: it may touch nothing shared. */
    using ContentReader = std::function<juce::ValueTree (const juce::File&, const juce::MemoryBlock&, juce::String& whyNot)>;

    /** What a media manager implements; called on the message thread only. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The files changed: drop whatever no longer exists. Always followed by fileAdded. */
        virtual void removeMissingFiles() = 0;
        /** The files that are new or changed since the last call, in path order. */
        virtual void fileAdded (const juce::Array<FoundFile>& files) = 0;
    };

    class FileSearchJob;

    /** `extension` includes its dot and may list several separated by ";". */
    DirectoryContentMonitor (juce::ThreadPool& poolToUse, const juce::String& extension,
                             ContentReader reader = {});
    ~DirectoryContentMonitor() override;

    /** Watches an existing folder that is not watched yet (juce::File equality): starts its job
        and merges at once. Anything else does nothing; a missing folder is not remembered. */
    void addWatchedFolder (const juce::File& folder);

    /** Adds a listener once; a pointer already present is not added again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Unites the jobs' last results; when they differ from the current files, they become the
        current files and every listener, the last added first, hears removeMissingFiles and then
        fileAdded with what is new or changed. */
    void mergeResults();

    /** The files the last merge that called the listeners found gone, in path order. */
    const juce::Array<juce::File>& getRemovedFiles() const noexcept       { return removedFiles; }

    /** Stops one job, waits until the pool has let go of it, then deletes it. */
    void removeJob (FileSearchJob* job);

    const juce::Array<juce::File>& getWatchedFolders() const noexcept     { return folders; }
    int getNumJobs() const noexcept                                       { return jobs.size(); }
    const FileMap& getCurrentFiles() const noexcept                       { return *currentFiles; }
    const juce::String& getExtension() const noexcept                     { return extension; }

    /** How long removeJob waits for a running job before it logs and waits again. */
    static constexpr int removeTimeoutMs = 3000;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::ThreadPool& pool;
    const juce::String extension;
    const ContentReader reader;
    juce::Array<juce::File> folders;
    juce::OwnedArray<FileSearchJob> jobs;
    // Never null; with one job it is that job's result itself.
    std::shared_ptr<const FileMap> currentFiles;
    juce::Array<juce::File> removedFiles;
    // The results the current files were merged from, one per job in job order.
    std::vector<std::shared_ptr<const FileMap>> mergedResults;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (DirectoryContentMonitor)
};

/**
    The scan of one folder on the pool: it asks to run again for ever, scans at most every
    scanPeriodMs and sleeps up to a second between checks (a stop request wakes it). A scan gives
    every file at any depth (hidden ones included, symbolic-link cycles not followed) whose name has
    the extension, ignoring case; a missing folder gives none, and a file deleted between its
    listing and its reading is left out. Only regular files are taken (a FIFO, a device, a socket
    or a link to one is never opened), and none larger than its kind's limit (library items
    RegularFileReader::libraryItemLimit, ".wav" files sampleFileLimit): each one skipped is left
    out and logged once, with the reason. A folder named with the extension is skipped and logged
    once the same way. A stop request abandons the scan between two entries and
    keeps the old result.
*/
class DirectoryContentMonitor::FileSearchJob : public juce::ThreadPoolJob,
                                               public juce::ChangeBroadcaster,
                                               private juce::Thread::Listener
{
public:
    FileSearchJob (const juce::File& folder, const juce::String& extension,
                   DirectoryContentMonitor::ContentReader reader);
    ~FileSearchJob() override;

    JobStatus runJob() override;

    /** The files of the folder, or nothing when the job was told to stop. Reads only files that
        are new or changed since the previous scan of this job. Pool thread only. */
    std::optional<FileMap> scan (const juce::File& folderToScan);

    /** The last result, shared: it is never changed once published. */
    std::shared_ptr<const FileMap> getLastResult() const;

    const juce::File& getFolder() const noexcept    { return folder; }

    static constexpr int scanPeriodMs = 2000;
    static constexpr int idleSleepMs = 1000;

private:
    void exitSignalSent() override                  { wakeUp.signal(); }
    /** Nothing when the file went before it could be read, or was skipped (and logged). */
    std::optional<FoundFile> readFile (const juce::File& file, juce::Time modified, juce::int64 size) const;
    /** Logs a skipped file once per path and reason, not at every scan. */
    void logSkipped (const juce::File& file, const juce::String& reason) const;
    static bool sameFiles (const FileMap& a, const FileMap& b);

    const juce::File folder;
    const juce::String extension;
    const DirectoryContentMonitor::ContentReader reader;
    juce::WaitableEvent wakeUp;

    mutable juce::CriticalSection lock;
    std::shared_ptr<const FileMap> lastResult;          // guarded by lock

    juce::int64 waitStartMs = 0;                        // pool thread only; 0 = not waiting
    mutable std::map<juce::String, juce::String> skipped;   // pool thread only: path -> reason logged

    JUCE_DECLARE_NON_COPYABLE (FileSearchJob)
};
