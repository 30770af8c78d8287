/*
 * Checks how the update service's log lines are timed, laid out, written to disk and announced to
 * listeners. Lines gather in memory through addLogLine and reportError; writeLogFile appends them
 * to the log file, and the memory is expected to be empty afterwards. The file's path is shared
 * between tests, so those that read or write it delete it first. Some checks run the "file" and
 * "truncate" programs, which the machine must have.
 */
#include "UpdateTestRig.h"
#include "firmware/service/FirmwareInstallSequence.h"

#include <regex>

using namespace fwtest;

namespace
{
    juce::File logFile()    { return Pathfinder::getFirmwareUpdateLogFile(); }

    // Returns the "file" program's description, which names the line terminators it finds.
    juce::String describeWithFile (const juce::File& file)
    {
        return test::runProcess ({ "file", file.getFullPathName() }).output;
    }
}

// juce::Time counts months from 0, so month 9 is October. The rows cover both twelves of the
// clock: hour 0 reads 12:00:00am and 12:30 reads 12:30:59pm. Hours have no leading zero, minutes
// and seconds do.
TEST (FirmwareUpdateLog, TimesAreEnglishOnATwelveHourClock)
{
    struct Case { juce::Time time; const char* text; };
    const Case cases[] = {
        { juce::Time (2022, 9, 3, 21, 5, 7, 0, false),  "3 Oct 2022 9:05:07pm" },
        { juce::Time (2022, 0, 31, 0, 0, 0, 0, false),  "31 Jan 2022 12:00:00am" },
        { juce::Time (2023, 11, 1, 12, 30, 59, 0, false), "1 Dec 2023 12:30:59pm" },
        { juce::Time (2024, 1, 29, 11, 59, 9, 0, false),  "29 Feb 2024 11:59:09am" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FirmwareUpdaterService::formatLogTime (c.time), c.text);
}

TEST (FirmwareUpdateLog, AnErrorTakesThreeLinesAndTheFileGetsCrLf)
{
    logFile().deleteFile();
    UpdateRig rig;

    // Drops anything logged while the rig was set up, as the lines are counted exactly below.
    rig.service.clearLog();
    // One call gives one time, however many line feeds the text holds: these four make five lines,
    // with the time on the first.
    rig.service.addLogLine ("\n\n\n*****\nheader line");
    rig.service.reportError ("Something broke");
    rig.service.writeLogFile();
    test::pumpMessages (30);

    EXPECT_TRUE (rig.service.getLogText().isEmpty());
    EXPECT_TRUE (describeWithFile (logFile()).contains ("CRLF line terminators")) << describeWithFile (logFile());

    juce::StringArray lines;
    lines.addTokens (logFile().loadFileAsString(), "\n", {});
    // Has to run before the carriage returns are cut: the header's two empty lines still hold a
    // "\r" here and so survive, while the remainder after the last line feed is truly empty.
    lines.removeEmptyStrings (false);   // the split leaves one after the last CR LF
    for (auto& line : lines)
        line = line.upToLastOccurrenceOf ("\r", false, false);

    // The header's line feeds: its time alone, two empty lines, then its text.
    const std::regex timePrefix (R"(^\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2}[ap]m - )");
    // Five lines from the header and three from the error.
    ASSERT_EQ (lines.size(), 8);
    EXPECT_TRUE (std::regex_search (lines[0].toStdString(), timePrefix));
    EXPECT_TRUE (lines[0].endsWith (" - "));
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "");
    EXPECT_EQ (lines[3], "*****");
    EXPECT_EQ (lines[4], "header line");

    const juce::StringArray errorTexts { "Firmware Update ERROR:", "Something broke", "Upload Failed" };

    for (int i = 0; i < errorTexts.size(); ++i)
    {
        // The error's lines start at index 5, after the header, and each carries its own time.
        EXPECT_TRUE (std::regex_search (lines[5 + i].toStdString(), timePrefix)) << lines[5 + i];
        EXPECT_TRUE (lines[5 + i].endsWith (" - " + errorTexts[i])) << lines[5 + i];
    }
}

// The limit itself is still allowed: 5000000 bytes are kept and one more empties the file before
// the new line is written.
TEST (FirmwareUpdateLog, AFileAboveFiveMillionBytesIsEmptiedFirst)
{
    struct Case { juce::int64 size; bool kept; };
    const Case cases[] = { { 5000000, true }, { 5000001, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        UpdateRig rig;
        logFile().deleteFile();
        // Sets the exact size without writing the bytes out.
        ASSERT_EQ (test::runProcess ({ "truncate", "-s", juce::String (c.size), logFile().getFullPathName() }).exitCode, 0);

        rig.service.clearLog();
        rig.service.addLogLine ("appended");
        rig.service.writeLogFile();

        // The file is mostly zero bytes: its end is read as bytes.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (logFile().loadFileAsData (bytes));
        const juce::String expectedTail (" - appended\r\n");
        const auto tailSize = (size_t) expectedTail.getNumBytesAsUTF8();
        // Keeps the subtraction below from going past the start of the data.
        ASSERT_GE (bytes.getSize(), tailSize);
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + bytes.getSize() - tailSize, (int) tailSize), expectedTail);
        // A kept file has grown by the new line; an emptied one holds little more than that line
        // and is far smaller.
        EXPECT_EQ (logFile().getSize() > c.size, c.kept);
    }
}

TEST (FirmwareUpdateLog, AnUnwritableFileIsLoggedAndTheLinesDropped)
{
    UpdateRig rig;
    logFile().deleteFile();
    // A folder at the file's path makes opening it for writing fail.
    ASSERT_TRUE (logFile().createDirectory().wasOk());

    test::ScopedLogCapture logs;
    rig.service.addLogLine ("lost");
    rig.service.writeLogFile();

    EXPECT_EQ (logs.count ("Firmware Update unable to write log file."), 1);
    // The lines are given up after the failure and not held for a later write.
    EXPECT_TRUE (rig.service.getLogText().isEmpty());
    // Left in place, the folder would block the log file for later tests.
    logFile().deleteRecursively();
}

// The check's lines stay in memory until the rig is destroyed, so the file is read only after the
// inner scope has closed.
TEST (FirmwareUpdateLog, TheStartUpCheckReachesTheFileAtShutdown)
{
    logFile().deleteFile();

    {
        UpdateRig rig;
        // The address is on this machine and the download is expected to fail, which gives the
        // second line looked for below.
        rig.service.checkForUpdatesAt ("http://127.0.0.1:9/appcast_fw2.xml");
        ASSERT_TRUE (rig.waitForJob());
        EXPECT_FALSE (logFile().exists()) << "nothing is written before the end";
    }

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("Checking for update at http://127.0.0.1:9/appcast_fw2.xml")) << text;
    EXPECT_TRUE (text.contains ("Unable to download FW Update appcast file")) << text;
}

// Lines added while a change notice is still waiting to be delivered share that notice; a line
// added after delivery raises a new one.
TEST (FirmwareUpdateLog, LinesPulseTheLogAtMostOncePending)
{
    UpdateRig rig;
    FirmwareUpdateProperties state;
    int pulses = 0;
    state.onUploadLogChanged = [&] { ++pulses; };
    state.attachExisting (rig.branch());
    state.setListening (true);

    std::thread writer ([&] { for (int i = 0; i < 50; ++i) rig.service.addLogLine ("line " + juce::String (i)); });
    // The message thread is blocked here until all 50 lines are in, so no notice can be delivered
    // between them and just one is pending.
    writer.join();
    test::pumpMessages (50);

    EXPECT_EQ (pulses, 1);
    rig.service.addLogLine ("one more");
    test::pumpMessages (50);
    EXPECT_EQ (pulses, 2);
}

TEST (FirmwareUpdateLog, TheInstallHeaderNamesThisBuild)
{
    const auto header = FirmwareInstallSequence::makeInstallLogHeader();
    // The leading line feeds leave the line's time standing alone, with the row of 73 asterisks
    // starting below it.
    EXPECT_TRUE (header.startsWith ("\n\n\n" + juce::String::repeatedString ("*", 73) + "\n")) << header;
    // Both macros are string literals, joined with the text around them when the test is built.
    EXPECT_TRUE (header.contains (SOLVANE_TEST_PRODUCT_NAME " - v" SOLVANE_TEST_VERSION " Log File")) << header;
}
