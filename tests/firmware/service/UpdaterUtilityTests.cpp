/*
 * Tests the utilities that flash a device by running an external tool, from the choice of a file
 * by its extension to the tool's output and exit code. Shell scripts written by makeFakeTool take
 * the tool's place, so a test decides what is printed, how the process ends and how long it runs,
 * and can read back the arguments it received. runTool and ToolRunner are called directly to test
 * process handling, and install to test the checks made before a tool may start. What a utility
 * logs and what runTool passes on as tool output are collected in two separate lists.
 */
#include "FakeTool.h"
#include "firmware/EmbeddedTools.h"
#include "firmware/service/CapsenseUpdaterUtility.h"
#include "firmware/service/Esp32UpdaterUtility.h"
#include "firmware/service/NxpUpdaterUtility.h"
#include "firmware/service/ToolRunner.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    struct Recorded
    {
        // The log takes the utility's own messages, while lines is filled by the callback a test
        // gives to runTool.
        juce::StringArray log, lines;
    };

    void record (FirmwareUpdaterUtility& utility, Recorded& into)
    {
        // Both callbacks hold a reference, so the target must exist whenever the utility logs.
        // Errors join the same list with a prefix, which lets a test check the number and order of
        // all messages at once.
        utility.onLog = [&into] (const juce::String& text) { into.log.add (text); };
        utility.onError = [&into] (const juce::String& text) { into.log.add ("error: " + text); };
    }
}

TEST (FirmwareUpdaterUtility, TakesFilesByTheExtensionOfTheirNameCaseCounting)
{
    CapsenseUpdaterUtility capsense;
    Esp32UpdaterUtility esp32;
    NxpUpdaterUtility nxp;

    struct Case { const char* path; bool capsense, esp32, nxp; };
    // The paths are judged as text, as none of these files is created. Only the last extension of
    // the file name counts: archive.zip.bin is a bin file, and the dot in the folder fw.d gives
    // its file no extension, whether the separators are slashes or backslashes.
    const Case cases[] = {
        { "C:\\fw\\touch.cyacd",      true,  false, false },
        { "/home/u/fw/esp.zip",       false, true,  false },
        { "/home/u/fw/main.bin",      false, false, true  },
        { "C:\\fw.d\\update",         false, false, false },
        { "/home/u/fw.d/update",      false, false, false },
        { "/home/u/fw/MAIN.BIN",      false, false, false },
        { "/home/u/fw/archive.zip.bin", false, false, true },
        { "",                         false, false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (capsense.canHandleFile (c.path), c.capsense) << c.path;
        EXPECT_EQ (esp32.canHandleFile (c.path), c.esp32) << c.path;
        EXPECT_EQ (nxp.canHandleFile (c.path), c.nxp) << c.path;
    }
}

TEST (FirmwareUpdaterUtility, RunsAToolAndReportsHowItEnded)
{
    test::ScopedTestFolder folder;
    const auto firmware = folder / "touch.cyacd";
    ASSERT_TRUE (firmware.replaceWithText ("firmware"));

    // The body is shell script and the mode gives the script's file permissions; the last three
    // fields are what runTool must return, pass on and log.
    struct Case
    {
        const char* name;
        juce::String body;
        int mode;
        int timeoutMs;
        bool stopWhenStarted;
        int exitCode;
        juce::StringArray lines;      // the tool's output lines as logged
        juce::String extraLog;        // one more line, or empty
    };

    // A tool ended by a signal is reported as 128 plus the signal's number: SIGSEGV is 11, giving
    // 139, and SIGTERM is 15, giving 143. The script that ignores SIGTERM ends with 128 + 9, so
    // SIGKILL has to follow. Closing the output does not count as the end: that script's exit code
    // 3 comes a second later and must still be returned.
    const Case cases[] = {
        { "exit 0",             "echo flashed; exit 0",                             0700, 60000, false, 0,   { "flashed" }, {} },
        { "exit 1",             "echo failed >&2; exit 1",                          0700, 60000, false, 1,   { "failed" }, {} },
        { "killed by SIGSEGV",  "echo crash; kill -SEGV $$",                        0700, 60000, false, 139, { "crash" }, {} },
        { "output closed, runs on", "exec >&- 2>&-; sleep 1; exit 3",              0700, 60000, false, 3,   {}, {} },
        { "past the time-out",  "echo slow; sleep 600",                             0700, 300,   false, 128 + 15, { "slow" },
          "ERROR: Capsense Bootloader tool did not end within 0.3 s and was stopped" },
        { "ignores SIGTERM",    "trap '' TERM; echo stubborn; sleep 600",           0700, 300,   false, 128 + 9, { "stubborn" },
          "ERROR: Capsense Bootloader tool did not end within 0.3 s and was stopped" },
        { "stopped while it sleeps", "touch \"$0.started\"; sleep 600",             0700, 600000, true, 128 + 15, {},
          "Capsense Bootloader tool stopped: the update was cancelled" },
        { "CR LF and LF",       "printf 'a\\r\\nb\\n'",                             0700, 60000, false, 0,   { "a", "", "b" }, {} },
        { "no final line end",  "printf 'one\\ntail'",                              0700, 60000, false, 0,   { "one" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The script is named after its case, so the files written beside it are not shared
        // between cases.
        const auto tool = makeFakeTool (folder.get(), juce::String (c.name).replace (" ", "_") + ".sh", c.body, c.mode);
        CapsenseUpdaterUtility utility;
        Recorded recorded;
        record (utility, recorded);
        utility.executablePath = tool.getFullPathName();
        utility.toolTimeoutMs = c.timeoutMs;

        const auto started = tool.getSiblingFile (tool.getFileName() + ".started");
        // The script creates this file as its first act, so the stop request comes when the tool
        // is already running. A plain true would test a stop before the start instead.
        const std::function<bool()> stop = [&] { return c.stopWhenStarted && started.exists(); };

        const auto code = utility.runTool ({ "COM5", firmware.getFullPathName() },
                                           [&] (const juce::String& line) { recorded.lines.add (line); }, stop);

        EXPECT_EQ (code, c.exitCode);
        // CR and LF each end a line, so "a", CR, LF, "b", LF gives "a", an empty line and "b".
        // Text after the last line end is not passed on: "one" arrives and "tail" does not.
        EXPECT_EQ (recorded.lines, c.lines);
        EXPECT_EQ (recorded.log[0], "Executing: " + tool.getFullPathName() + " COM5 " + firmware.getFullPathName());
        // Reading the arguments back as a list shows that the port and the path arrive as two
        // separate arguments.
        EXPECT_EQ (fakeToolArguments (tool), (juce::StringArray { "COM5", firmware.getFullPathName() }));

        // The whole log is compared, so a message too many fails as well. A non-zero exit code or
        // a crash adds no line of its own; only a time-out or a cancel does.
        if (c.extraLog.isNotEmpty())
            EXPECT_EQ (recorded.log, (juce::StringArray { recorded.log[0], c.extraLog }));
        else
            EXPECT_EQ (recorded.log.size(), 1);
    }
}

TEST (FirmwareUpdaterUtility, AToolThatCannotStartGivesMinusOneAndNothingMore)
{
    test::ScopedTestFolder folder;
    // Mode 0600 lacks the execute permission, so the file exists but cannot be started. The loop
    // pairs it with a path where there is no file.
    const auto notExecutable = makeFakeTool (folder.get(), "tool.sh", "exit 0", 0600);

    for (const auto& path : { notExecutable.getFullPathName(), (folder / "missing.exe").getFullPathName() })
    {
        CapsenseUpdaterUtility utility;
        Recorded recorded;
        record (utility, recorded);
        utility.executablePath = path;

        // Exit codes of real processes are never negative, so -1 cannot be mistaken for a tool's
        // own result. The command is logged before the attempt to start it, which is why that line
        // is expected here too.
        EXPECT_EQ (utility.runTool ({ "COM5" }, [&] (const juce::String& line) { recorded.lines.add (line); }), -1);
        EXPECT_EQ (recorded.log, (juce::StringArray { "Executing: " + path + " COM5" }));
        EXPECT_TRUE (recorded.lines.isEmpty());
    }
}

TEST (FirmwareUpdaterUtility, AToolStartedTooSoonWaitsAWholeInterval)
{
    test::ScopedTestFolder folder;
    const auto tool = makeFakeTool (folder.get(), "tool.sh", "exit 0");
    CapsenseUpdaterUtility utility;
    utility.executablePath = tool.getFullPathName();

    // The fake clock starts at 50000, well over an interval past zero, so the first run is not
    // taken for one that comes too soon.
    juce::uint32 clock = 50000;
    std::vector<int> sleeps;
    utility.millisecondCounter = [&] { return clock; };
    // Sleeping moves the clock on as a real wait would, so the next step is measured from the
    // moment the tool really started.
    utility.sleepMs = [&] (int ms) { sleeps.push_back (ms); clock += (juce::uint32) ms; };

    struct Step { juce::uint32 advance; std::vector<int> sleptSince; };
    // Traced on the clock: the first run starts at 50000. At 50300 only 300 ms have passed, so it
    // sleeps 1000 and starts at 51300. At 52299 it is 1 ms short, sleeps again and starts at
    // 53299. At 54299 a full interval has passed and there is no sleep.
    const Step steps[] = {
        { 0,    {} },          // the first start of the utility: long after the counter's start
        { 300,  { 1000 } },    // 300 ms later: a whole second, not the 700 ms left
        { 999,  { 1000 } },
        { 1000, {} },
    };

    for (const auto& step : steps)
    {
        clock += step.advance;
        sleeps.clear();
        // An empty argument list and an empty line callback are both accepted.
        EXPECT_EQ (utility.runTool ({}, {}), 0);
        EXPECT_EQ (sleeps, step.sleptSince) << step.advance;
    }
}

TEST (FirmwareUpdaterUtility, CutsALineThatNeverEndsAt64KiB)
{
    test::ScopedTestFolder folder;
    // tr turns the zero bytes into 200000 letters x with no line end; "end" then completes that
    // same line.
    const auto tool = makeFakeTool (folder.get(), "tool.sh", "head -c 200000 /dev/zero | tr '\\0' x; printf 'end\\nshort\\n'");
    CapsenseUpdaterUtility utility;
    utility.executablePath = tool.getFullPathName();
    juce::StringArray lines;

    EXPECT_EQ (utility.runTool ({}, [&] (const juce::String& line) { lines.add (line); }), 0);

    // The long line has 200003 characters. Three full pieces of 65536 take 196608 of them, leaving
    // 3392 letters x and "end" as the fourth line; "short" is the fifth and shows that normal
    // splitting goes on after a cut.
    ASSERT_EQ (lines.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (lines[i].length(), 65536);
    EXPECT_EQ (lines[3], juce::String::repeatedString ("x", 200000 - 3 * 65536) + "end");
    EXPECT_EQ (lines[4], "short");
}

TEST (FirmwareUpdaterUtility, ReadsOutputInChunksOfAtMost1024Bytes)
{
    test::ScopedTestFolder folder;
    const auto tool = makeFakeTool (folder.get(), "tool.sh", "head -c 10000 /dev/zero");
    size_t largest = 0, total = 0;

    // ToolRunner is called directly because the size of the pieces cannot be seen through
    // runTool's line callback. The output is zero bytes, so only the size given with each piece
    // tells how much was read.
    const auto outcome = ToolRunner::run ({ tool.getFullPathName() }, [&] (const char*, size_t size)
    {
        largest = juce::jmax (largest, size);
        total += size;
    });

    EXPECT_EQ (outcome.exitCode, 0);
    // With the total checked too, the limit on the pieces cannot be met by dropping output.
    EXPECT_EQ (total, 10000u);
    EXPECT_LE (largest, 1024u);
}

TEST (SerialToolUpdaterUtility, PassesPortAndFileInEachToolsOrder)
{
    test::ScopedTestFolder folder;
    const auto firmware = folder / "fw/image.zip";
    // Creating the file also makes the missing fw folder, without which the text could not be
    // written.
    ASSERT_TRUE (firmware.create().wasOk());
    ASSERT_TRUE (firmware.replaceWithText ("firmware"));

    CapsenseUpdaterUtility capsense;
    Esp32UpdaterUtility esp32;

    struct Case { FirmwareUpdaterUtility* utility; juce::String port; juce::StringArray expected; };
    // Both utilities get the same zip file, so install does not ask canHandleFile whether the
    // extension fits. An empty port is still passed as an empty argument, which keeps the number
    // of arguments the same.
    const Case cases[] = {
        { &capsense, "/dev/ttyACM0", { "/dev/ttyACM0", firmware.getFullPathName() } },
        { &esp32,    "/dev/ttyACM0", { firmware.getFullPathName(), "/dev/ttyACM0" } },
        { &esp32,    "",             { firmware.getFullPathName(), "" } },
    };

    for (const auto& c : cases)
    {
        const auto tool = makeFakeTool (folder.get(), "tool.sh", "exit 0");
        c.utility->executablePath = tool.getFullPathName();
        // An empty stop function is allowed and means that nobody can cancel.
        EXPECT_TRUE (c.utility->install (c.port, firmware.getFullPathName(), {}));

        EXPECT_EQ (fakeToolArguments (tool), c.expected);
    }
}

TEST (SerialToolUpdaterUtility, FailsSilentlyBeforeRunningAnything)
{
    test::ScopedTestFolder folder;
    const auto firmware = folder / "touch.cyacd";
    ASSERT_TRUE (firmware.replaceWithText ("firmware"));
    const auto placeholder = folder / "placeholder.cyacd";
    ASSERT_TRUE (EmbeddedTools::extractEmbeddedUtility (3, folder / "tools").wasOk());
    // The copy has another folder and another name than the unpacked placeholder, so neither its
    // old place nor its old name can give it away.
    ASSERT_TRUE ((folder / "tools/kiruFw/kiru_capsense.cyacd").copyFileTo (placeholder));
    const auto tool = makeFakeTool (folder.get(), "tool.sh", "echo ran; exit 0");

    // The field logLines is the exact number of messages: the refusals are silent, except that a
    // placeholder image is reported with one line.
    struct Case { const char* name; juce::String file, executable; bool stop; int logLines; };
    const Case cases[] = {
        { "no file",          "",                                   tool.getFullPathName(), false, 0 },
        { "file deleted",     (folder / "gone.cyacd").getFullPathName(), tool.getFullPathName(), false, 0 },
        { "no executable",    firmware.getFullPathName(),           "",                     false, 0 },
        { "missing executable", firmware.getFullPathName(),         (folder / "none").getFullPathName(), false, 0 },
        { "stop requested",   firmware.getFullPathName(),           tool.getFullPathName(), true,  0 },
        { "placeholder",      placeholder.getFullPathName(),        tool.getFullPathName(), false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The arguments file is the trace a started script leaves, so one from an earlier round
        // must be gone before its absence can prove anything.
        tool.getSiblingFile ("tool.sh.args").deleteFile();
        CapsenseUpdaterUtility utility;
        Recorded recorded;
        record (utility, recorded);
        utility.executablePath = c.executable;

        // The stop function answers true from the first time it is asked, so the request stands
        // before a tool could start.
        EXPECT_FALSE (utility.install ("COM5", c.file, [&] { return c.stop; }));
        EXPECT_EQ (recorded.log.size(), c.logLines) << recorded.log.joinIntoString ("|");
        EXPECT_FALSE (tool.getSiblingFile ("tool.sh.args").exists());
    }
}

TEST (SerialToolUpdaterUtility, ATamperedToolIsPutBackBeforeItRuns)
{
    test::ScopedTestFolder folder;
    const auto tools = folder / "UpdateUtilities";
    ASSERT_TRUE (EmbeddedTools::extractEmbeddedUtility (2, tools).wasOk());
    const auto firmware = folder / "touch.cyacd";
    ASSERT_TRUE (firmware.replaceWithText ("firmware"));

    CapsenseUpdaterUtility utility;
    Recorded recorded;
    record (utility, recorded);
    // The folder is given along with the path of the executable inside it, so the utility can
    // relate the file it is about to run to the carried tool.
    utility.toolsFolder = tools;
    utility.executablePath = tools.getChildFile (utility.relativeExecutablePath).getFullPathName();
    // Overwrites the tool just unpacked at the same path. The script exits with 0, so install
    // would return true if it were run.
    makeFakeTool (tools, utility.relativeExecutablePath, "echo tampered; exit 0");

    // The carried stand-in runs instead, and fails.
    EXPECT_FALSE (utility.install ("COM5", firmware.getFullPathName(), {}));
    EXPECT_FALSE (recorded.log.contains ("tampered"));
    // The word is only part of a logged line, so the joined text is searched here, while the check
    // above compares whole lines.
    EXPECT_TRUE (recorded.log.joinIntoString ("\n").contains ("stand-in"));
}
