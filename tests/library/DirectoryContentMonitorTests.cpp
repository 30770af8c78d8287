/*
 * Runs a folder monitor against real temporary folders and checks what its listeners hear. Scan
 * jobs walk and read on a two-thread pool, and their results reach the listeners while a test
 * pumps messages, so the tests wait on a condition instead of expecting a result straight after
 * addWatchedFolder. A report is a removal call followed by a call with the new or changed files.
 * The recording listener keeps both for later comparison. Some tests leave the monitor out and
 * drive a scan job directly on their own thread, and others hold a reader up to observe batching,
 * threading and shutdown.
 */
#include "library/DirectoryContentMonitor.h"

#include "LibraryOracle.h"
#include "shell/RegularFileReader.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Writes down what it is told. Several listeners may share one log, so the order of calls
    // between them shows as well as the order within one.
    struct RecordingListener : public DirectoryContentMonitor::Listener
    {
        // The log is kept by reference and has to outlive the listener; in these tests it belongs
        // to the fixture.
        RecordingListener (juce::String nameToUse, juce::StringArray& logToUse) : name (std::move (nameToUse)), log (logToUse) {}

        // Files named as gone are appended without dropping duplicates, so a file reported gone
        // twice would stand in the list twice and fail an exact comparison.
        void removeMissingFiles() override
        {
            log.add (name + ".remove");

            // The monitor is asked during the callback, because its list of removed files belongs
            // to the report being made. Without a monitor set, just the call itself is logged.
            if (monitor != nullptr)
                removed.addArray (monitor->getRemovedFiles());
        }
        void fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files) override
        {
            log.add (name + ".added");
            // Keeps a copy of the batch, so a test can look at it after the callback has returned.
            batches.add (files);
        }

        juce::String name;
        // Shared with other listeners by reference, not owned.
        juce::StringArray& log;
        juce::Array<juce::Array<DirectoryContentMonitor::FoundFile>> batches;
        /** When set, what it names as gone at each removeMissingFiles is kept in `removed`. */
        const DirectoryContentMonitor* monitor = nullptr;
        juce::Array<juce::File> removed;
    };

    // Names relative to the root keep the expected values free of the temporary folder's path. The
    // order of the batch is kept, so a caller to whom order doesn't matter has to compare
    // unordered.
    std::vector<std::string> namesOf (const juce::Array<DirectoryContentMonitor::FoundFile>& files, const juce::File& root)
    {
        std::vector<std::string> names;

        for (const auto& found : files)
            names.push_back (found.file.getRelativePathFrom (root).toStdString());

        return names;
    }

    // The result points into the array passed in, so that array must stay alive while it is used.
    // A file that isn't there gives nullptr, which callers assert against before they dereference.
    const DirectoryContentMonitor::FoundFile* findIn (const juce::Array<DirectoryContentMonitor::FoundFile>& files,
                                                      const juce::File& file)
    {
        for (const auto& found : files)
            if (found.file == file)
                return &found;

        return nullptr;
    }

    /** Parses the bytes as XML into a tree; what a manager's reader does, without the library. */
    juce::ValueTree parseAsTree (const juce::File&, const juce::MemoryBlock& bytes, juce::String&)
    {
        // Bytes that aren't well-formed XML give a null pointer here and end as an invalid tree,
        // with the error text left untouched.
        if (auto xml = juce::parseXML (bytes.toString()))
            return juce::ValueTree::fromXml (*xml);

        return {};
    }

    class DirectoryContentMonitorTest : public ::testing::Test
    {
    protected:
        // Two threads, which the test of large folders counts on: one for the scan job and one for
        // its helper.
        juce::ThreadPool pool { 2 };
        test::ScopedTestFolder root;
        juce::StringArray calls;
    };
}

TEST_F (DirectoryContentMonitorTest, WatchesOnlyExistingFoldersOnce)
{
    // Songs and songs must be two folders for the case row below to give two jobs, so this needs a
    // file system that tells case apart.
    const auto folder = root / "Songs";
    folder.createDirectory();
    (root / "songs").createDirectory();
    test::writeFile (root / "plain.veltsong", "x");

    // The expected number of jobs is the number of distinct existing folders. The folder x is
    // never created, so x/../Songs can match Songs only if the path is resolved as text, not by
    // the file system.
    struct FolderCase { const char* name; juce::StringArray paths; int jobs; };
    const FolderCase cases[] = {
        { "one folder",                      { "Songs" },                1 },
        { "the same folder twice",           { "Songs", "Songs" },       1 },
        { "the same folder by another path", { "Songs", "x/../Songs" },  1 },
        { "folders that differ in case",     { "Songs", "songs" },       2 },
        { "a file",                          { "plain.veltsong" },       0 },
        { "a missing path",                  { "Missing" },              0 },
    };

    for (const auto& c : cases)
    {
        DirectoryContentMonitor monitor (pool, ".veltsong");
        RecordingListener listener ("L", calls);
        monitor.addListener (&listener);
        monitor.addListener (&listener);

        for (const auto& path : c.paths)
            monitor.addWatchedFolder (root.get().getChildFile (path));

        // A path that is refused or already watched must leave both counts alone, so one expected
        // number serves for the two of them.
        EXPECT_EQ (monitor.getNumJobs(), c.jobs) << c.name;
        EXPECT_EQ (monitor.getWatchedFolders().size(), c.jobs) << c.name;
    }

    (root / "Missing").createDirectory();
    // The watched folders hold no files, and plain.veltsong lies beside them in the root. Missing
    // is created after the last monitor has gone, so it comes too late to be noticed.
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (" ");
}

TEST_F (DirectoryContentMonitorTest, AnEmptyFolderCallsNoListener)
{
    DirectoryContentMonitor monitor (pool, ".veltsong");
    RecordingListener listener ("L", calls);
    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());

    // Long enough for the first scan, which finds nothing new.
    test::pumpMessages (3000);
    // Even the removal call must stay away: a scan that changes nothing makes no report, instead
    // of an empty one.
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (" ");
}

TEST_F (DirectoryContentMonitorTest, FindsFilesAtAnyDepthWithTheirChecksums)
{
    // The three files cover nesting, an extension in capitals and a hidden folder. other.txt has a
    // different extension and must not turn up.
    const auto deep = root / "a/b/c/Deep_00112233445566778899aabbccddeeff.veltsong";
    const auto capital = root / "Loud_00112233445566778899aabbccddeeff.VELTSONG";
    const auto hidden = root / ".hidden/Quiet_00112233445566778899aabbccddeeff.veltsong";
    test::writeFile (deep, "<SongEntry name=\"Deep\"/>");
    test::writeFile (capital, "capitals");
    test::writeFile (hidden, "hidden");
    test::writeFile (root / "a/other.txt", "not ours");

    DirectoryContentMonitor monitor (pool, ".veltsong");
    RecordingListener listener ("L", calls);
    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());

    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's first scan", [&] { return ! listener.batches.isEmpty(); }));
    const auto& files = listener.batches.getFirst();
    EXPECT_THAT (namesOf (files, root.get()),
                 ::testing::UnorderedElementsAre (".hidden/Quiet_00112233445566778899aabbccddeeff.veltsong",
                                                  "Loud_00112233445566778899aabbccddeeff.VELTSONG",
                                                  "a/b/c/Deep_00112233445566778899aabbccddeeff.veltsong"));
    // The removal call comes first even on a first scan, when nothing can have gone yet.
    EXPECT_EQ (calls, juce::StringArray ({ "L.remove", "L.added" }));

    for (const auto& found : files)
    {
        EXPECT_EQ (found.crc, test::crcmodOfFile (found.file)) << found.file.getFullPathName();
        EXPECT_EQ (found.size, found.file.getSize());
        // This monitor was given no reader, so the content stays invalid, also for the file that
        // does hold XML.
        EXPECT_FALSE (found.content.isValid());
    }
}

// The exemption goes by the exact lower-case spelling. Both files match the .wav extension and are
// found, but .WAV is checksummed like any other file.
TEST_F (DirectoryContentMonitorTest, SampleFilesNamedDotWavAreNeverChecksummed)
{
    const auto lower = root / "Pool/Kick_00112233445566778899aabbccddeeff.wav";
    const auto upper = root / "Pool/Snare_00112233445566778899aabbccddeeff.WAV";
    test::writeFile (lower, "RIFF lower");
    test::writeFile (upper, "RIFF upper");

    DirectoryContentMonitor monitor (pool, ".wav", parseAsTree);
    RecordingListener listener ("L", calls);
    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());

    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's first scan", [&] { return ! listener.batches.isEmpty(); }));
    const auto& files = listener.batches.getFirst();
    ASSERT_EQ (files.size(), 2);

    ASSERT_NE (findIn (files, lower), nullptr);
    // Zero stands for "not computed" here. The reader passed to the monitor isn't applied to this
    // file either, as contentRead shows.
    EXPECT_EQ (findIn (files, lower)->crc, 0);
    EXPECT_FALSE (findIn (files, lower)->contentRead);

    ASSERT_NE (findIn (files, upper), nullptr);
    const auto expected = test::crcmodOfFile (upper);
    // A checksum that happened to be zero would look the same as a skipped one, and the comparison
    // below would prove nothing.
    ASSERT_NE (expected, 0);
    EXPECT_EQ (findIn (files, upper)->crc, expected);
}

TEST_F (DirectoryContentMonitorTest, TellsListenersOnlyWhatChangedLastAddedFirst)
{
    const auto kept = root / "Kept_00112233445566778899aabbccddeeff.veltpreset";
    const auto edited = root / "Drum/Edited_00112233445566778899aabbccddeef0.veltpreset";
    const auto removed = root / "Bass/Removed_00112233445566778899aabbccddeef1.veltpreset";
    test::writeFile (kept, "<PresetEntry name=\"Kept\"/>");
    test::writeFile (edited, "<PresetEntry name=\"Edited\"/>");
    test::writeFile (removed, "<PresetEntry name=\"Removed\"/>");

    DirectoryContentMonitor monitor (pool, ".veltpreset", parseAsTree);
    RecordingListener first ("A", calls), second ("B", calls);
    first.monitor = &monitor;
    monitor.addListener (&first);
    monitor.addListener (&second);
    monitor.addWatchedFolder (root.get());

    // A was added first and is therefore told last, so once A has its batch, B has been told too
    // and the log is complete.
    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's first scan", [&] { return first.batches.size() == 1; }));
    // One listener gets its whole report, removal and addition, before the next listener hears
    // anything.
    EXPECT_EQ (calls, juce::StringArray ({ "B.remove", "B.added", "A.remove", "A.added" }));
    ASSERT_EQ (first.batches.getFirst().size(), 3);
    ASSERT_NE (findIn (first.batches.getFirst(), edited), nullptr);
    EXPECT_EQ (findIn (first.batches.getFirst(), edited)->content.getProperty ("name").toString(), "Edited");

    // A different size, so the change shows whatever the file system's time resolution.
    test::writeFile (edited, "<PresetEntry name=\"Edited again\"/>");
    ASSERT_TRUE (removed.deleteFile());
    const auto added = root / "Lead/Added_00112233445566778899aabbccddeef2.veltpreset";
    test::writeFile (added, "<PresetEntry name=\"Added\"/>");

    // The count alone can't end the wait: there were three files before, and one removed plus one
    // added makes three again. The two checks by name tell the new state from the old.
    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's scan of the changes", [&] { return monitor.getNumCurrentFiles() == 3 && monitor.isCurrentFile (added)
                                                                                            && ! monitor.isCurrentFile (removed); }));
    // The three changes may arrive in one merge or in two; together they name only the changed files.
    std::vector<std::string> later;

    // Batch 0 is the first scan, which named all three files; the changes begin at batch 1.
    for (int i = 1; i < first.batches.size(); ++i)
        for (auto& name : namesOf (first.batches[i], root.get()))
            later.push_back (name);

    EXPECT_THAT (later, ::testing::UnorderedElementsAre ("Drum/Edited_00112233445566778899aabbccddeef0.veltpreset",
                                                         "Lead/Added_00112233445566778899aabbccddeef2.veltpreset"));
    const auto& last = first.batches.getLast();
    // If the changes came in two reports, the edited file may be in the earlier one, so batch 1 is
    // searched when the last batch doesn't have it.
    const auto* reread = findIn (last, edited) != nullptr ? findIn (last, edited) : findIn (first.batches[1], edited);
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (reread->content.getProperty ("name").toString(), "Edited again");
    EXPECT_EQ (reread->crc, test::crcmodOfFile (edited));
    EXPECT_EQ (first.removed, juce::Array<juce::File> ({ removed })) << "only the deleted file is named gone, once";
}

// A walk with many files to read hands them on a batch at a time while it reads the rest: the
// listeners hear the first batches while one file of a later batch is still being read, and the
// batches together name every file once, the last of them ending the walk.
TEST_F (DirectoryContentMonitorTest, AWalkOfManyFilesHandsThemOnInBatchesWhileItReads)
{
    using Job = DirectoryContentMonitor::FileSearchJob;
    // Three full batches and five files more, so a walk that keeps to the batch size needs at
    // least four reports.
    constexpr int fileCount = 3 * Job::batchSize + 5;
    const auto blocked = root / "many/File0150.veltsong";

    // Padding to four digits makes the order by name the order by number, which places File0150 at
    // a known point of the walk.
    for (int i = 0; i < fileCount; ++i)
        test::writeFile (root.get().getChildFile ("many/File" + juce::String (i).paddedLeft ('0', 4) + ".veltsong"), "x");

    // Declared before the monitor because its reader uses both from a pool thread; they are
    // destroyed after it.
    juce::WaitableEvent release;
    std::atomic<bool> released { false };
    DirectoryContentMonitor monitor (pool, ".veltsong", [&] (const juce::File& file, const juce::MemoryBlock&, juce::String&)
    {
        // Holds up the thread that reads this one file. The wait has a limit, so a failing test
        // ends instead of hanging.
        if (file == blocked)
            release.wait (test::patienceMs);

        return juce::ValueTree ("SongEntry");
    });

    // One report as seen from inside the callback: the batch size together with what the monitor
    // says of the walk at that moment.
    struct Told { int files; bool partOfAWalk; int filesOfWalk; };
    std::vector<Told> told;
    std::map<juce::String, int> timesTold;

    // What it does with a batch can be exchanged, since the check that nothing has been released
    // yet holds only for the first part of the test.
    struct BatchListener : public DirectoryContentMonitor::Listener
    {
        std::function<void (const juce::Array<DirectoryContentMonitor::FoundFile>&)> onAdded;
        void removeMissingFiles() override {}
        void fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files) override { onAdded (files); }
    } listener;

    listener.onAdded = [&] (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
    {
        told.push_back ({ files.size(), monitor.isTellingPartOfAWalk(), monitor.getFilesOfWalkBeingTold() });
        EXPECT_FALSE (released.load()) << "a batch before the blocked one waits for nothing";

        for (const auto& found : files)
            ++timesTold[found.file.getFileName()];
    };

    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());

    // The blocked file is in the third batch: the first is handed on while it is being read.
    ASSERT_TRUE (test::pumpMessagesUntil ("the first report", [&] { return ! told.empty(); }));
    released = true;
    // The same record without the check on released, which is now true. No messages are pumped
    // between the flag and this exchange, so no report meets the old callback with the new flag.
    listener.onAdded = [&] (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
    {
        told.push_back ({ files.size(), monitor.isTellingPartOfAWalk(), monitor.getFilesOfWalkBeingTold() });

        for (const auto& found : files)
            ++timesTold[found.file.getFileName()];
    };
    // The event stays signalled until a wait takes it, so this works even if the reader hasn't
    // reached its wait yet.
    release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ("the walk's last report", [&] { return ! told.empty() && ! told.back().partOfAWalk; }));

    EXPECT_EQ ((int) timesTold.size(), fileCount);
    // With as many names as files, a count of one for every name means that none was left out and
    // none repeated across batches.
    EXPECT_TRUE (std::all_of (timesTold.begin(), timesTold.end(), [] (const auto& t) { return t.second == 1; }));
    EXPECT_EQ (monitor.getNumCurrentFiles(), fileCount);
    // One report besides the last is needed for the checks below to see both a batch within the
    // walk and the one that ends it.
    ASSERT_GE (told.size(), 2u);
    EXPECT_EQ (told.front().filesOfWalk, fileCount) << "the first batch says how many may come";

    for (size_t i = 0; i < told.size(); ++i)
    {
        EXPECT_LE (told[i].files, Job::batchSize) << i;
        EXPECT_EQ (told[i].partOfAWalk, i + 1 < told.size()) << i << ": only the last ends the walk";

        if (i > 0)
        {
            // The total is given once, with the first batch. A listener that adds up the figures
            // therefore gets the size of the walk and not a multiple of it.
            EXPECT_EQ (told[i].filesOfWalk, 0) << i;
        }
    }
}

// A folder with many files to read is read by both threads of the pool: the job and its helper.
TEST_F (DirectoryContentMonitorTest, BothThreadsOfThePoolReadALargeFolder)
{
    constexpr int fileCount = 6 * DirectoryContentMonitor::FileSearchJob::batchSize;

    for (int i = 0; i < fileCount; ++i)
        test::writeFile (root.get().getChildFile ("File" + juce::String (i) + ".veltsong"), "x");

    // The reader runs on both pool threads at once, so the set needs a lock. Both are declared
    // before the monitor and outlive its jobs.
    std::mutex threadsLock;
    std::set<juce::Thread::ThreadID> threads;
    DirectoryContentMonitor monitor (pool, ".veltsong", [&] (const juce::File&, const juce::MemoryBlock&, juce::String&)
    {
        {
            const std::lock_guard<std::mutex> sl (threadsLock);
            threads.insert (juce::Thread::getCurrentThreadId());
        }

        // Slow reads leave the helper time to start before the first thread has read everything.
        // The sleep is outside the lock, or the two threads would mostly wait for each other.
        juce::Thread::sleep (2);
        return juce::ValueTree ("SongEntry");
    });
    RecordingListener listener ("L", calls);
    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());

    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's scan of every file", [&] { return monitor.getNumCurrentFiles() == fileCount; }));
    // The helper counts as work of the pool for a while, but not as a job of the monitor.
    EXPECT_EQ (monitor.getNumJobs(), 1);
    const std::lock_guard<std::mutex> sl (threadsLock);
    EXPECT_EQ (threads.size(), 2u);
    // The job left over is the scan itself, which stays in the pool to run again.
    EXPECT_EQ (pool.getNumJobs(), 1) << "the helper left the pool with the walk";
}

// A job walks its folder the first time it runs, without waiting a period; the next run, right
// after, waits for its period and finds nothing new yet.
TEST_F (DirectoryContentMonitorTest, AJobWalksWhenItFirstRunsAndThenOnlyAfterItsPeriod)
{
    const auto first = root / "First_00112233445566778899aabbccddeeff.veltsong";
    test::writeFile (first, "x");
    // Without a pool or monitor, runJob works on the test's own thread, so its results are there
    // as soon as it returns.
    DirectoryContentMonitor::FileSearchJob job (root.get(), ".veltsong", {});

    EXPECT_EQ (job.runJob(), juce::ThreadPoolJob::jobNeedsRunningAgain);
    auto batches = job.takeBatches();
    ASSERT_EQ (batches.size(), 1u);
    ASSERT_EQ (batches.front().files.size(), 1);
    EXPECT_EQ (batches.front().files.getFirst().file, first);
    EXPECT_TRUE (batches.front().endsWalk);
    // The identifier comes from the file name, the 32 hex digits after the underscore; the content
    // "x" has no part in it.
    EXPECT_EQ (batches.front().files.getFirst().uuid, juce::Uuid ("00112233445566778899aabbccddeeff"));
    EXPECT_EQ (batches.front().files.getFirst().urlText, juce::URL (first).toString (true));

    test::writeFile (root / "Second_00112233445566778899aabbccddeef0.veltsong", "x");
    job.runJob();
    // Empty for two reasons: the first batch was already taken out above, and the second file
    // waits for a walk that isn't due yet.
    EXPECT_TRUE (job.takeBatches().empty());
}

// A file that two watched folders hold (one inside the other) is one file to the listeners, and
// goes only once: when the last job holding it finds it gone.
TEST_F (DirectoryContentMonitorTest, AFileOfTwoWatchedFoldersIsToldGoneOnce)
{
    const auto inner = root / "Inner";
    const auto file = inner.getChildFile ("Both_00112233445566778899aabbccddeeff.veltsong");
    test::writeFile (file, "x");

    DirectoryContentMonitor monitor (pool, ".veltsong");
    RecordingListener listener ("L", calls);
    listener.monitor = &monitor;
    monitor.addListener (&listener);
    monitor.addWatchedFolder (root.get());
    monitor.addWatchedFolder (inner);

    // Each folder has its own job and each job reports the file, hence two batches, while the
    // monitor still counts one current file.
    ASSERT_TRUE (test::pumpMessagesUntil ("both batches", [&] { return listener.batches.size() == 2; }));
    EXPECT_EQ (monitor.getNumCurrentFiles(), 1);

    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's scan of the removal", [&] { return ! monitor.isCurrentFile (file); }));
    // Two more periods give both jobs time to walk again, so a second report of the same removal
    // would show up in the list.
    test::pumpMessages (2 * DirectoryContentMonitor::FileSearchJob::scanPeriodMs);
    EXPECT_EQ (listener.removed, juce::Array<juce::File> ({ file }));
    EXPECT_EQ (monitor.getNumCurrentFiles(), 0);
}

TEST_F (DirectoryContentMonitorTest, DestroyingDuringALongScanStopsTheWalk)
{
    // At 20 ms a read, 400 files take about 4 seconds even on two threads, so a monitor destroyed
    // after the first reads is surely in the middle of its walk.
    constexpr int fileCount = 400;

    for (int i = 0; i < fileCount; ++i)
        test::writeFile (root.get().getChildFile ("many/File" + juce::String (i) + ".veltsong"), "x");

    std::atomic<int> read { 0 };
    auto monitor = std::make_unique<DirectoryContentMonitor> (pool, ".veltsong",
        [&read] (const juce::File&, const juce::MemoryBlock&, juce::String&)
        {
            ++read;
            juce::Thread::sleep (20);
            return juce::ValueTree();
        });
    RecordingListener listener ("L", calls);
    monitor->addListener (&listener);
    monitor->addWatchedFolder (root.get());

    ASSERT_TRUE (test::pumpMessagesUntil ("the monitor's first reads", [&] { return read.load() > 0; }));
    // The listener is still alive and registered here, so a report made during destruction would
    // be recorded and fail the check on calls.
    monitor.reset();

    EXPECT_LT (read.load(), fileCount);
    EXPECT_EQ (pool.getNumJobs(), 0);
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (DirectoryContentMonitorTest, AJobThatOutlastsTheRemovalWaitIsWaitedForNotDeleted)
{
    test::writeFile (root / "Stuck_00112233445566778899aabbccddeeff.veltsong", "x");

    juce::WaitableEvent entered, release;
    std::atomic<bool> finished { false };
    auto monitor = std::make_unique<DirectoryContentMonitor> (pool, ".veltsong",
        [&] (const juce::File&, const juce::MemoryBlock&, juce::String&)
        {
            entered.signal();
            release.wait (test::patienceMs);
            finished = true;
            return juce::ValueTree();
        });
    monitor->addWatchedFolder (root.get());
    // Destruction starts only after the reader has been entered, so there is certainly a running
    // job that can't stop yet.
    ASSERT_TRUE (entered.wait (test::patienceMs));

    test::ScopedLogCapture log;
    // Lets the reader go once the monitor has given up its first wait; until then it holds the job.
    std::thread releaser ([&]
    {
        // Gives up after 400 times 25 ms, 10 seconds, and releases the reader anyway, so a missing
        // log line fails the test without blocking it.
        for (int i = 0; i < 400 && ! log.contains ("has not stopped yet; still waiting"); ++i)
            juce::Thread::sleep (25);

        release.signal();
    });

    // Blocks this thread until the job is done, which is why the release has to come from another
    // one.
    monitor.reset();
    releaser.join();

    // Set by the reader after its wait, so it shows that the destructor returned after the reader
    // had finished and not before.
    EXPECT_TRUE (finished.load());
    EXPECT_EQ (pool.getNumJobs(), 0);
    EXPECT_TRUE (log.contains ("The scan of " + root.get().getFullPathName() + " has not stopped yet; still waiting"));
}

TEST_F (DirectoryContentMonitorTest, OnlyRegularFilesOfTheirKindsSizeAreTakenAndEachSkipIsLoggedOnce)
{
    const auto good = root / "Good_00112233445566778899aabbccddeeff.veltpreset";
    test::writeFile (good, "<PresetEntry name=\"Good\"/>");
    // A symbolic link is judged by what it leads to: this one leads to a regular file and is taken
    // under its own name.
    const auto linkToGood = root / "Linked_00112233445566778899aabbccddeeff.veltpreset";
    ASSERT_TRUE (good.createSymbolicLink (linkToGood, true));
    const auto poolFolder = root / "Pool";
    ASSERT_TRUE (poolFolder.createDirectory().wasOk());
    const auto goodWav = poolFolder.getChildFile ("Kick_00112233445566778899aabbccddeeff.wav");
    test::writeFile (goodWav, "RIFF");

    // A file to be skipped, how to make it, and words the log must give as the reason.
    struct Skip { juce::File file; std::function<bool (const juce::File&)> make; const char* reason; };
    const auto fifo = [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; };
    const auto linkTo = [] (const char* target) { return [target] (const juce::File& f) { return juce::File (target).createSymbolicLink (f, true); }; };
    // truncate sets the length without writing data, so a file of over 256 MiB takes next to no
    // disk space or time.
    const auto sparse = [] (juce::int64 size)
    {
        return [size] (const juce::File& f) { return f.create().wasOk() && ::truncate (f.getFullPathName().toRawUTF8(), (off_t) size) == 0; };
    };
    // Neither extension scanned below matches this name, so the pipe is met only through the link
    // to it.
    const auto fifoTarget = root / "pipe.elsewhere";
    ASSERT_TRUE (fifo (fifoTarget));

    // Opening a FIFO can block until a writer comes, and /dev/zero never ends, so such files must
    // be told by their type before they are read. The large files are one byte over their limit:
    // 16777217 for a preset and 268435457 for a sample.
    const Skip skips[] = {
        { root / "Pipe_00112233445566778899aabbccddeeff.veltpreset",  fifo,                       "it is a FIFO, not a regular file" },
        { root / "Zero_00112233445566778899aabbccddeeff.veltpreset",  linkTo ("/dev/zero"),       "it is a device, not a regular file" },
        { root / "ToPipe_00112233445566778899aabbccddeeff.veltpreset",
          [&] (const juce::File& f) { return fifoTarget.createSymbolicLink (f, true); },          "it is a FIFO, not a regular file" },
        { root / "Large_00112233445566778899aabbccddeeff.veltpreset", sparse (RegularFileReader::libraryItemLimit + 1),
          "more than the 16777216 allowed" },
        { poolFolder.getChildFile ("Zero_00112233445566778899aabbccddeeff.wav"),        linkTo ("/dev/zero"),       "it is a device, not a regular file" },
        { poolFolder.getChildFile ("Large_00112233445566778899aabbccddeeff.wav"),       sparse (RegularFileReader::sampleFileLimit + 1),
          "more than the 268435456 allowed" },
    };

    for (const auto& s : skips)
        ASSERT_TRUE (s.make (s.file)) << s.file.getFullPathName();

    test::ScopedLogCapture log;

    for (const auto* extension : { ".veltpreset", ".wav" })
    {
        // One job serves both passes, since it has to remember what it has already logged. Both
        // jobs walk the same root, and the extension alone decides which of the files concern
        // them.
        DirectoryContentMonitor::FileSearchJob job (root.get(), extension, parseAsTree);

        // Twice: a file skipped again is not logged again.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto found = job.scan (root.get());
            ASSERT_TRUE (found.has_value());
            std::vector<std::string> names;
            for (const auto& file : *found)
                names.push_back (file.getRelativePathFrom (root.get()).toStdString());

            if (juce::String (extension) == ".wav")
                EXPECT_THAT (names, ::testing::ElementsAre ("Pool/Kick_00112233445566778899aabbccddeeff.wav"));
            else
                EXPECT_THAT (names, ::testing::ElementsAre ("Good_00112233445566778899aabbccddeeff.veltpreset",
                                                            "Linked_00112233445566778899aabbccddeeff.veltpreset"));
        }
    }

    for (const auto& s : skips)
    {
        // Exactly one line after two passes: none would mean a silent skip, two that the job
        // forgot the first.
        EXPECT_EQ (log.count ("(DirectoryContentMonitor) -> Skipped \"" + s.file.getFullPathName() + "\": "), 1)
            << s.file.getFullPathName() << "\n" << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("Skipped \"" + s.file.getFullPathName() + "\": it ")
                     && log.lines().joinIntoString ("\n").contains (s.reason)) << s.reason;
    }
}
