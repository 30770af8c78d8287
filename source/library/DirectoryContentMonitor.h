#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

/**
    Keeps, for one media manager, the files of one kind that exist anywhere below its watched
    folders, and tells the manager on the message thread whenever they change.

    Threads: one FileSearchJob per folder runs on a shared juce::ThreadPool (not owned; it must
    outlive the monitor). A job walks its folder as soon as it starts and then about every 2 s, and
    does the costly work there: it reads every new or changed file once, takes its CRC-16, and,
    when the monitor was given them, parses it (ContentReader) and readies a batch of the parsed
    files for its listeners (BatchArranger). Files it has seen with the same size and modification
    time are not read again. A walk with many files to read hands them on in batches as they are
    ready, so the listeners take the first ones in while the pool reads the rest, and it asks a
    helper job onto the pool, so that a second thread that is free reads with it.

    A job publishes each batch under its own lock and broadcasts a change message; everything else
    (taking the batches in, the listener calls, the monitor's members) belongs to the message
    thread and takes no lock. A batch costs the message thread the same whatever the number of files
    already known.

    Listeners hear, per batch, removeMissingFiles (getRemovedFiles names the files that went) and
    then fileAdded with the batch's files that are new or changed since they were last told. The
    files a walk found gone come with its first batch.

    Destruction removes the jobs last first. A job is told to stop, which it (and its helper)
    notices between two files, and the monitor waits until the pool has really let go of it before
    it is deleted: a removal that times out is logged and waited for again, never followed by a
    delete.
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
        /** What the ContentReader made of the content (and the BatchArranger then of the tree), or
            an invalid tree (no reader, unreadable, refused or not parsable); the tree is fresh and
            shared with no one. */
        juce::ValueTree content;
        /** True when a ContentReader ran on this file. */
        bool contentRead = false;
        /** Why the ContentReader gave an invalid tree. */
        juce::String whyNot;
        /** The uuid in the file's name ("<name>_<32 hex digits>.<extension>"); null when it has none. */
        juce::Uuid uuid;
        /** The file's URL as juce::URL writes it; empty in a FoundFile that no job made. */
        juce::String urlText;
        /** The group of the listener's library the BatchArranger filed it under; -1 when none did. */
        int group = -1;
    };

    /** What one walk of a job hands on, a batch at a time. */
    struct Batch
    {
        /** New or changed files, in the BatchArranger's order. */
        juce::Array<FoundFile> files;
        /** Files the job held and no longer does, in path order. */
        juce::Array<juce::File> removed;
        /** The walk hands on nothing after this batch. */
        bool endsWalk = false;
        /** In the first batch a walk hands on: how many files the walk is reading, the most it
            can hand on; 0 in the others. */
        int filesInWalk = 0;
    };

    /** Turns a file's bytes into a tree, or an invalid tree and why not when they are not what
        is expected. Runs on a pool thread: it may touch nothing shared. */
    using ContentReader = std::function<juce::ValueTree (const juce::File&, const juce::MemoryBlock&, juce::String& whyNot)>;

    /** Readies a batch of found files, in path order, for the listeners, on a pool thread: it may
        change each file's content tree and group, and put the batch in the order the listeners are
        to take it in. It may touch nothing shared. */
    using BatchArranger = std::function<void (juce::Array<FoundFile>& batch)>;

    /** What a media manager implements; called on the message thread only. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The files changed: drop whatever no longer exists. Always followed by fileAdded. */
        virtual void removeMissingFiles() = 0;
        /** A batch of files that are new or changed since the last call, in the order the
            BatchArranger gave (path order without one). */
        virtual void fileAdded (const juce::Array<FoundFile>& files) = 0;
    };

    class FileSearchJob;

    /** `extension` includes its dot and may list several separated by ";". */
    DirectoryContentMonitor (juce::ThreadPool& poolToUse, const juce::String& extension,
                             ContentReader reader = {}, BatchArranger arranger = {});
    ~DirectoryContentMonitor() override;

    /** Watches an existing folder that is not watched yet (juce::File equality): starts its job,
        which walks it at once. Anything else does nothing; a missing folder is not remembered. */
    void addWatchedFolder (const juce::File& folder);

    /** Adds a listener once; a pointer already present is not added again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Takes in every batch the jobs have published, in the order each job published them: the
        current files follow, and when a batch changes them every listener, the last added first,
        hears removeMissingFiles and then fileAdded with the batch. */
    void mergeResults();

    /** The files the batch being told (or the last one told) took away, in path order. */
    const juce::Array<juce::File>& getRemovedFiles() const noexcept       { return removedFiles; }

    /** True while the listeners hear a batch that more batches of the same walk follow: what
        they file then is not yet the whole walk. */
    bool isTellingPartOfAWalk() const noexcept                            { return tellingPartOfAWalk; }

    /** While the listeners hear the first batch of a walk: the most files the walk will hand on
        (Batch::filesInWalk), so that they can make room for them at once rather than grow their
        tables a step at a time, each step going over every file held; 0 otherwise. */
    int getFilesOfWalkBeingTold() const noexcept                          { return filesOfWalkBeingTold; }

    /** Stops one job, waits until the pool has let go of it, then deletes it. */
    void removeJob (FileSearchJob* job);

    const juce::Array<juce::File>& getWatchedFolders() const noexcept     { return folders; }
    int getNumJobs() const noexcept                                       { return jobs.size(); }
    const juce::String& getExtension() const noexcept                     { return extension; }

    /** How many files the listeners have been told of and not yet told are gone. */
    int getNumCurrentFiles() const noexcept                               { return numCurrentFiles; }
    /** Whether the listeners have been told of the file, and not yet that it went. */
    bool isCurrentFile (const juce::File& file) const;

    /** How long removeJob waits for a running job before it logs and waits again. */
    static constexpr int removeTimeoutMs = 3000;

    /** The path order of the batches' removed files: the UTF-8 bytes compared, the code-point order
        juce::File sorts by here, without decoding a character at a time. */
    static bool pathBefore (const juce::File& a, const juce::File& b) noexcept;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct PathHash
    {
        size_t operator() (const juce::String& path) const noexcept   { return std::hash<std::string_view>() (path.toRawUTF8()); }
    };

    using PathSet = std::unordered_set<juce::String, PathHash>;

    void takeIn (int jobIndex, Batch& batch);
    bool isToldByAnotherJob (int jobIndex, const juce::String& path) const;

    juce::ThreadPool& pool;
    const juce::String extension;
    const ContentReader reader;
    const BatchArranger arranger;
    juce::Array<juce::File> folders;
    juce::OwnedArray<FileSearchJob> jobs;
    // Per job, in job order: the paths the listeners were told of from it and not yet told went.
    std::vector<PathSet> toldByJob;
    juce::Array<juce::File> removedFiles;
    int numCurrentFiles = 0;
    bool tellingPartOfAWalk = false;
    int filesOfWalkBeingTold = 0;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (DirectoryContentMonitor)
};

/**
    The scan of one folder on the pool: it asks to run again for ever, walks the folder when it
    first runs and then at most every scanPeriodMs, and sleeps up to a second between checks (a stop
    request wakes it). A walk lists every file at any depth (hidden ones included, symbolic-link
    cycles not followed) whose name has the extension, ignoring case; a missing folder gives none.
    It then reads what is new or changed, batchSize files to a batch, itself and, given a pool, with
    a helper job that a free thread of the pool runs, and publishes the batches in path order as
    they are done. A file deleted between its listing and its reading is left out.

    Only regular files are taken (a FIFO, a device, a socket or a link to one is never opened), and
    none larger than its kind's limit (library items RegularFileReader::libraryItemLimit, ".wav"
    files sampleFileLimit): each one skipped is left out and logged once, with the reason. A folder
    named with the extension is skipped and logged once the same way. A stop request abandons the
    walk between two files; what it had published stays published.
*/
class DirectoryContentMonitor::FileSearchJob : public juce::ThreadPoolJob,
                                               public juce::ChangeBroadcaster,
                                               private juce::Thread::Listener
{
public:
    /** `helperPool`, when given, is where the job asks its helper to read with it: the pool that
        runs the job. */
    FileSearchJob (const juce::File& folder, const juce::String& extension,
                   DirectoryContentMonitor::ContentReader reader,
                   DirectoryContentMonitor::BatchArranger arranger = {}, juce::ThreadPool* helperPool = nullptr);
    ~FileSearchJob() override;

    JobStatus runJob() override;

    /** One walk of the folder now, on the calling thread, publishing as a walk of the pool does;
        gives the files the job holds afterwards in path order, or nothing when the job was told
        to stop. Reads only files that are new or changed since the previous walk of this job. */
    std::optional<juce::Array<juce::File>> scan (const juce::File& folderToScan);

    /** The batches published since the last call, oldest first. */
    std::vector<Batch> takeBatches();

    const juce::File& getFolder() const noexcept    { return folder; }

    static constexpr int scanPeriodMs = 2000;
    static constexpr int idleSleepMs = 1000;
    /** Files to a batch: a few milliseconds of reading, and well under a slice of taking in. */
    static constexpr int batchSize = 64;

private:
    struct Listed
    {
        juce::File file;
        juce::Time modified;
        juce::int64 size = 0;
    };

    struct Walk;
    class Helper;

    void exitSignalSent() override                  { wakeUp.signal(); }

    /** The files of the kind below the folder, in path order; nothing when told to stop. */
    std::optional<std::vector<Listed>> list (const juce::File& folderToScan);
    /** Lists, reads what changed and publishes; false when told to stop. */
    bool walk (const juce::File& folderToScan);
    /** Reads the walk's batches, with the pool's helper when there are several, and waits until
        every batch taken is read; false when told to stop before all were. */
    bool readAll (const std::shared_ptr<Walk>& work);
    /** Holds the files listed for the next walk, but those the walk could not read. */
    void hold (std::vector<Listed> listed, const Walk& work);
    /** Reads batches of the walk until none is left, or it is told to stop. */
    void readBatches (Walk& work, const std::function<bool()>& isToldToStop);
    /** Hands on, in order, the batches of the walk that are done, holding back the last one done
        until the next is done or the walk is over, so that the last one handed on ends it. */
    void publishDone (Walk& work, bool walkIsOver);
    void publish (Batch batch);
    void removeHelperFromPool();

    /** Nothing when the file went before it could be read, or was skipped (and logged). */
    std::optional<FoundFile> readFile (const juce::File& file, juce::Time modified, juce::int64 size) const;
    /** Logs a skipped file once per path and reason, not at every scan. Pool threads. */
    void logSkipped (const juce::File& file, const juce::String& reason) const;

    const juce::File folder;
    const juce::String extension;
    const DirectoryContentMonitor::ContentReader reader;
    const DirectoryContentMonitor::BatchArranger arranger;
    juce::ThreadPool* const helperPool;
    std::unique_ptr<Helper> helper;
    juce::WaitableEvent wakeUp;

    mutable juce::CriticalSection lock;
    std::deque<Batch> outbox;                          // guarded by lock
    std::shared_ptr<Walk> currentWalk;                  // guarded by lock: what the helper reads for

    // The files of the last walk, in path order (what is unchanged at the next one). Pool thread,
    // the one running the job.
    std::vector<Listed> held;
    juce::int64 waitStartMs = 0;                        // 0 = not waiting
    bool hasWalked = false;

    mutable juce::CriticalSection skippedLock;          // the helper reads and logs too
    mutable std::map<juce::String, juce::String> skipped;   // guarded by skippedLock: path -> reason logged

    JUCE_DECLARE_NON_COPYABLE (FileSearchJob)
};
