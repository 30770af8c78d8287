/*
 * Runs the firmware update service on local files and checks which files reach the installer, how
 * the job ends and what the log says. The table-driven tests build a fresh UpdateRig per case, lay
 * out files under its root, make a request and call waitForJob before reading the results. A
 * request can fail in two places: refused at once with a false return, or accepted and then failed
 * by the job on the service's thread. Tests that need a job caught midway hold it with events,
 * through the installer's gate or the after-job hook.
 */
#include "UpdateTestRig.h"

#include <thread>

using namespace fwtest;
using Status = FirmwareUpdateProperties::Status;

namespace
{
    // One request and its outcome. The error is only the start of the message: the test appends
    // the last path to it, so a refused row must list its offending file last.
    struct LocalCase
    {
        const char* name;
        juce::StringArray paths;        // relative to the case folder; "dir/" a folder
        const char* error;              // nullptr: a job runs
        // Compared in order with the names the installer recorded; not read when error is set.
        juce::StringArray installed;    // names the installer gets
    };

    // A folder or an ordinary archive takes the place of loose files named beside it: the folder
    // row expects d1.bin and d2.txt but neither a.cyacd nor b.bin. The esp32 archive is the
    // exception, handed over as a zip next to b.bin, with its flash.bin not unpacked. The expected
    // order there also differs from the order of the request, which names the zip first.
    const LocalCase localCases[] = {
        { "cyacd and bin",               { "a.cyacd", "b.bin" },              nullptr,                     { "a.cyacd", "b.bin" } },
        { "hex",                         { "a.cyacd", "x.hex" },              "Invalid update file - ",    {} },
        { "upper-case BIN",              { "Y.BIN" },                         "Invalid update file - ",    {} },
        { "folder after two files",      { "a.cyacd", "b.bin", "dir/" },      nullptr,                     { "d1.bin", "d2.txt" } },
        { "archive and cyacd",           { "update.zip", "a.cyacd" },         nullptr,                     { "u1.bin", "u2.cyacd" } },
        { "esp32 archive kept whole",    { "esp32_tool.zip", "b.bin" },       nullptr,                     { "b.bin", "esp32_tool.zip" } },
        { "unreadable archive",          { "missing.zip" },                   "Unable to read update file - ", {} },
    };
}

// Lays out the same files for each row, so that rows differ only in the paths they request.
TEST (FirmwareLocalFiles, UpdateFromFilesTakesWhatTheUtilitiesTake)
{
    for (const auto& c : localCases)
    {
        SCOPED_TRACE (c.name);
        UpdateRig rig;
        const auto files = rig.root().getChildFile ("files");
        // Creates the parent "files" folder as well, which the writes below need.
        ASSERT_TRUE (files.getChildFile ("dir").createDirectory().wasOk());

        for (const auto* name : { "a.cyacd", "b.bin", "x.hex", "Y.BIN" })
            files.getChildFile (name).replaceWithText (name);

        files.getChildFile ("dir/d1.bin").replaceWithText ("d1");
        files.getChildFile ("dir/d2.txt").replaceWithText ("d2");
        // Missing from the folder row's expected names, so a hidden file must not reach the
        // installer.
        files.getChildFile ("dir/.hidden").replaceWithText ("hidden");
        // Entries are written as "name=content". No missing.zip is made here, which is what makes
        // the last row's archive unreadable.
        makeArchive (files.getChildFile ("update.zip"), { "u1.bin=one", "u2.cyacd=two" });
        makeArchive (files.getChildFile ("esp32_tool.zip"), { "flash.bin=esp" });

        juce::StringArray paths;

        // The trailing slash only marks a folder in the table, so "dir/" is requested as "dir".
        for (const auto& p : c.paths)
            paths.add (files.getChildFile (p.trimCharactersAtEnd ("/")).getFullPathName());

        const auto started = rig.service.updateFromFiles (paths, "/dev/ttyTEST0");
        EXPECT_EQ (started, c.error == nullptr);
        ASSERT_TRUE (rig.waitForJob());

        // Holds for both outcomes: a refused request starts no job but still publishes one final
        // status.
        EXPECT_EQ (rig.countFinalStatuses(), 1) << rig.statuses.joinIntoString (" | ");

        if (c.error != nullptr)
        {
            // Compares the whole list, so a refusal may not show any progress status before the
            // failure.
            EXPECT_EQ (rig.statuses.joinIntoString (" | "), Status::uploadFailed);
            // For the hex row this is "Invalid update file - " followed by the full path of x.hex,
            // the last path requested.
            EXPECT_TRUE (rig.service.getLogText().contains (c.error + paths[paths.size() - 1])) << rig.service.getLogText();
            EXPECT_EQ (rig.installed->calls, 0);
        }
        else
        {
            EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadSuccessful);
            EXPECT_EQ (rig.installedNames(), c.installed);
        }
    }
}

// The file's extension decides which device the firmware is for, and the rig's generation is
// checked against it. Generation 0, no device connected, is refused a ".bin" with the same message
// as a first-generation device.
TEST (FirmwareLocalFiles, TheGenerationCheckRefusesFirmwareOfTheOtherDevice)
{
    struct Case { const char* name; int generation; const char* file; const char* error; };
    const Case cases[] = {
        { "bin on second generation", 2, "a.bin", nullptr },
        { "bin on first generation",  1, "a.bin", "Attempting to install Kiru 2 firmware onto Kiru 1" },
        { "bin, not connected",       0, "a.bin", "Attempting to install Kiru 2 firmware onto Kiru 1" },
        { "hex on second generation", 2, "a.hex", "Attempting to install Kiru 1 firmware onto Kiru 2" },
        { "hex on first generation",  1, "a.hex", nullptr },
        { "cyacd alone",              2, "a.cyacd", "Attempting to install Kiru 1 firmware onto Kiru 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The file outlives a rig, and rows two and three expect the same message: a line left by
        // the second would let the third pass without logging anything.
        Pathfinder::getFirmwareUpdateLogFile().deleteFile();
        UpdateRig rig (c.generation);

        // A folder's files pass unfiltered, so a ".hex" reaches the check.
        const auto folder = rig.root().getChildFile ("files");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        folder.getChildFile (c.file).replaceWithText ("firmware");

        // True even for the rows that end in an error, because this check is made by the job and
        // not by the request.
        ASSERT_TRUE (rig.service.updateFromFiles ({ folder.getFullPathName() }, {}));
        ASSERT_TRUE (rig.waitForJob());
        EXPECT_EQ (rig.countFinalStatuses(), 1);

        if (c.error == nullptr)
        {
            EXPECT_EQ (rig.installed->calls, 1);
            EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadSuccessful);
        }
        else
        {
            EXPECT_EQ (rig.installed->calls, 0);
            EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadFailed);
            // Read while the rig is still alive, so the job itself must have written its lines to
            // the file.
            EXPECT_TRUE (Pathfinder::getFirmwareUpdateLogFile().loadFileAsString().contains (c.error));
        }
    }
}

TEST (FirmwareLocalFiles, ARequestWhileAJobHoldsTheLockReturnsAtOnceAndChangesNothing)
{
    UpdateRig rig;
    const auto files = rig.root().getChildFile ("files");
    ASSERT_TRUE (files.createDirectory().wasOk());
    files.getChildFile ("a.bin").replaceWithText ("a");
    files.getChildFile ("b.bin").replaceWithText ("b");

    // The gate has to be closed before the request; afterwards the installer could already have
    // run past it.
    rig.installed->holdGate = true;
    rig.installed->gate.reset();
    ASSERT_TRUE (rig.service.updateFromFiles ({ files.getChildFile ("a.bin").getFullPathName() }, "/dev/ttyA"));
    // Makes sure the first job is inside the installer before the competing requests are made.
    ASSERT_TRUE (rig.installed->entered.wait (test::patienceMs));

    {
        test::ScopedLogCapture logs;
        // b.bin is a valid file, so the running job is the only reason to refuse it.
        EXPECT_FALSE (rig.service.updateFromFiles ({ files.getChildFile ("b.bin").getFullPathName() }, "/dev/ttyB"));
        EXPECT_FALSE (rig.service.requestUpdate ("9.9.9", "/dev/ttyB"));
        // Both entry points log the same line, hence two for the two requests.
        EXPECT_EQ (logs.count ("requestUpdate -- thread already running."), 2);
    }

    // A refused request must not overwrite the port or file list that the running job was started
    // with.
    EXPECT_EQ (rig.service.getSerialPortName(), "/dev/ttyA");
    EXPECT_EQ (rig.service.getUpdateFiles(), juce::StringArray { files.getChildFile ("a.bin").getFullPathName() });

    rig.installed->gate.signal();
    ASSERT_TRUE (rig.waitForJob());
    // Still one: the refused requests publish no status of their own.
    EXPECT_EQ (rig.countFinalStatuses(), 1);
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadSuccessful);
}

// Covers the gap between a job's final status and the end of its thread. A new request in that gap
// waits up to finishingJobWaitMs: it is accepted if the thread ends in time and refused otherwise.
TEST (FirmwareLocalFiles, ARequestWaitsTheShortWaitForAJobPastItsFinalStatusAndNoLonger)
{
    struct Case { const char* name; int waitMs; bool jobEndsDuringTheWait; };
    // The first wait is far longer than the releaser's 100 ms sleep, so the job ends within it. In
    // the second row nothing releases the job until the request has returned, so the 100 ms run
    // out.
    const Case cases[] = {
        { "the job ends during the wait", 20000, true },
        { "the job outlasts the wait",    100,   false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateRig rig;
        const auto files = rig.root().getChildFile ("files");
        ASSERT_TRUE (files.createDirectory().wasOk());
        files.getChildFile ("a.bin").replaceWithText ("a");
        files.getChildFile ("b.bin").replaceWithText ("b");

        auto timing = rig.service.getTiming();
        timing.finishingJobWaitMs = c.waitMs;
        rig.service.setTiming (timing);

        // The job is held after its final status, as one tidying up would be.
        juce::WaitableEvent held, release (true);
        // The release event is manual-reset and stays signalled, so when b.bin is accepted its job
        // passes the same hook without stopping.
        rig.service.setAfterJobHook ([&] { held.signal(); release.wait (test::patienceMs); });

        ASSERT_TRUE (rig.service.updateFromFiles ({ files.getChildFile ("a.bin").getFullPathName() }, "/dev/ttyA"));
        ASSERT_TRUE (held.wait (test::patienceMs));
        // The statuses arrive through the message loop, so it has to be pumped while the job is
        // held.
        ASSERT_TRUE (test::pumpMessagesUntil ("the upload's success", [&] { return rig.statuses.contains (Status::uploadSuccessful); }));
        ASSERT_TRUE (rig.service.isThreadRunning());

        // Let go only once the request is (very likely) waiting; an early release passes too.
        std::thread releaser;
        // The request below blocks this thread while it waits, so the release has to come from
        // another one.
        if (c.jobEndsDuringTheWait)
            releaser = std::thread ([&] { juce::Thread::sleep (100); release.signal(); });

        bool accepted = false;
        {
            test::ScopedLogCapture logs;
            accepted = rig.service.updateFromFiles ({ files.getChildFile ("b.bin").getFullPathName() }, "/dev/ttyB");
            EXPECT_EQ (logs.count ("requestUpdate -- thread already running."), c.jobEndsDuringTheWait ? 0 : 1);
        }

        EXPECT_EQ (accepted, c.jobEndsDuringTheWait);
        // Frees the held job in the second row; in the first the event is already set or about to
        // be, and a repeat does no harm.
        release.signal();
        // Destroying a joinable std::thread terminates the program. In the second row the thread
        // was never started and is not joinable.
        if (releaser.joinable())
            releaser.join();

        ASSERT_TRUE (rig.waitForJob());
        // Two when b.bin is accepted, one for each job; one when it is refused.
        EXPECT_EQ (rig.countFinalStatuses(), c.jobEndsDuringTheWait ? 2 : 1);
        EXPECT_EQ (rig.installedNames().contains ("b.bin"), c.jobEndsDuringTheWait);
        EXPECT_EQ (rig.service.getSerialPortName(), c.jobEndsDuringTheWait ? "/dev/ttyB" : "/dev/ttyA");
    }
}

TEST (FirmwareLocalFiles, ARequestWithAnEmptyFeedEndsWithNoFilesToInstall)
{
    UpdateRig rig;
    // The request is accepted even without files; the failure comes from the job.
    ASSERT_TRUE (rig.service.startRequestedUpdate ("/dev/ttyA", {}));
    ASSERT_TRUE (rig.waitForJob());

    EXPECT_EQ (rig.countFinalStatuses(), 1);
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadFailed);
    EXPECT_TRUE (rig.service.getLogText().contains ("Attempting to update, but no update files provided."));
}

// A failure must leave a reason in both getLastError and the log. An installer that gives none
// gets the service's unexplainedFailureText.
TEST (FirmwareLocalFiles, EveryFailedRequestEndsWithItsReason)
{
    /** An installer that ends as its case says. */
    struct ScriptedInstaller : FirmwareInstaller
    {
        explicit ScriptedInstaller (std::function<void (FirmwareUpdaterService&)> e) : end (std::move (e)) {}
        void installUpdate (FirmwareUpdaterService& service) override     { end (service); }
        std::function<void (FirmwareUpdaterService&)> end;
    };

    // The reason is matched as a prefix, since a refused file's path follows it. An empty end
    // leaves the rig's own installer in place.
    struct Case { const char* name; const char* file; std::function<void (FirmwareUpdaterService&)> end; juce::String reason; };
    const Case cases[] = {
        { "an installer ending without a word", "b.bin", [] (FirmwareUpdaterService&) {},
          FirmwareUpdaterService::unexplainedFailureText },
        { "an installer saying only that it failed", "b.bin",
          [] (FirmwareUpdaterService& s) { s.setStatusAndLog (Status::uploadFailed); }, FirmwareUpdaterService::unexplainedFailureText },
        { "an installer saying why", "b.bin",
          [] (FirmwareUpdaterService& s) { s.reportError ("Error Installing update - NXP"); }, "Error Installing update - NXP" },
        { "a file the request refuses", "x.hex", {}, "Invalid update file - " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateRig rig;
        const auto file = rig.root().getChildFile (c.file);
        file.replaceWithText ("firmware");

        if (c.end)
            rig.service.setInstaller (std::make_unique<ScriptedInstaller> (c.end));

        // The result is not checked because it differs by row: the refused x.hex starts no job.
        rig.service.updateFromFiles ({ file.getFullPathName() }, "/dev/ttyTEST0");
        ASSERT_TRUE (rig.waitForJob());

        EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadFailed);
        EXPECT_TRUE (rig.service.getLastError().startsWith (c.reason)) << rig.service.getLastError();
        // Needed beside the check above, as an empty reason would be a prefix of anything.
        EXPECT_TRUE (rig.service.getLastError().isNotEmpty());
        // The "- " is the end of a log line's time prefix, so the reason has to open the line's
        // text.
        EXPECT_TRUE (rig.service.getLogText().contains ("- " + c.reason)) << rig.service.getLogText();
    }
}

// Only a path step that is exactly ".." counts as climbing; dots within a name are allowed. A
// refusal covers the whole archive: b.bin comes first in both climbing rows, yet nothing is
// installed.
TEST (FirmwareLocalFiles, AnArchiveIsTakenByItsEntriesNamesAndCount)
{
    juce::StringArray atCap, overCap;

    // Gives distinct names of equal length, from f000.bin up to f255.bin with the cap at 256.
    for (int i = 0; i < FirmwareUpdaterService::maximumUpdateEntries; ++i)
        atCap.add ("f" + juce::String (i).paddedLeft ('0', 3) + ".bin=x");

    overCap = atCap;
    overCap.add ("one-more.bin=x");

    struct Case { const char* name; juce::StringArray entries; int installed; const char* refusal; };
    // The last refusal spells out 257 and 256, so its text must change along with
    // maximumUpdateEntries.
    const Case cases[] = {
        { "two dots inside a name",     { "fw..v2.bin=nxp", "a..b..c.cyacd=capsense" }, 2, nullptr },
        { "a name ending in dots",      { "fw..=odd but a name", "b.bin=nxp" },        2, nullptr },
        { "a climbing step",            { "b.bin=nxp", "sub/../../x.bin=escaped" },    0,
          "Refused the update archive: the entry \"sub/../../x.bin\" climbs out of the folder it is unpacked into (\"..\")" },
        { "a lone climbing step",       { "b.bin=nxp", "../x.bin=escaped" },           0,
          "Refused the update archive: the entry \"../x.bin\" climbs out of the folder it is unpacked into (\"..\")" },
        { "as many entries as the cap", atCap,                                          FirmwareUpdaterService::maximumUpdateEntries, nullptr },
        { "one entry more",             overCap,                                        0,
          "Refused the update archive: it holds 257 entries, more than the 256 an update may hold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateRig rig;
        const auto archive = makeArchive (rig.root().getChildFile ("update.zip"), c.entries);

        // Accepted for the refused archives too, since the entries are judged once the job runs.
        ASSERT_TRUE (rig.service.updateFromFiles ({ archive.getFullPathName() }, "/dev/ttyTEST0"));
        ASSERT_TRUE (rig.waitForJob());

        const auto log = rig.service.getLogText();
        EXPECT_EQ (rig.installedNames().size(), c.installed) << log;

        if (c.refusal != nullptr)
            EXPECT_TRUE (log.contains (c.refusal)) << log;
        else
            EXPECT_FALSE (log.contains ("Refused")) << log;

        // Checked for each row, to show that a climbing entry was not written to either folder
        // before the refusal.
        EXPECT_FALSE (rig.root().getChildFile ("x.bin").exists());
        EXPECT_FALSE (rig.utilities().getChildFile ("x.bin").exists());

        if (c.installed == 2)
        {
            // The unpacked file keeps its entry's exact name: "fw..v2.bin=nxp" must give
            // fw..v2.bin.
            EXPECT_TRUE (rig.service.getDroppedFolder().getChildFile (c.entries[0].upToFirstOccurrenceOf ("=", false, false)).existsAsFile());
        }
    }
}
