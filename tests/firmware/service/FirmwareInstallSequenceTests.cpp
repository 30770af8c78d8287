/*
 * Runs the install sequence against a played device and bash scripts in place of the flashing
 * tools, without hardware or real waiting. PlayedDevice answers the sequence's questions and
 * records what it is told, and its update drive is an ordinary folder that counts as mounted while
 * the volume table lists it. SequenceRig adds the folders, the two tools and a shared record of
 * their calls, and run() starts the sequence and returns when it is over. A test sets its files,
 * flags and tools before run() and afterwards reads the log, events, statuses and errors.
 */
#include "../FakeVolumeTable.h"
#include "FakeTool.h"
#include "firmware/service/CapsenseUpdaterUtility.h"
#include "firmware/service/Esp32UpdaterUtility.h"
#include "firmware/service/FirmwareInstallSequence.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

namespace
{
    /** The job and the device at once: a dfuMode request brings the update drive, a ".bin" file
        copied onto it takes the drive away and, unless told otherwise, reconnects the device. */
    class PlayedDevice : public InstallContext
    {
    public:
        // The folder for the drive exists on disk from the start but is no volume until it is
        // added to the table. The hook runs when the volumes are listed, which gives the device
        // its turn to notice a copied file.
        explicit PlayedDevice (const juce::File& root) : utilities (root.getChildFile ("UpdateUtilities")), drive (root.getChildFile ("media/KIRU2UPDATE"))
        {
            drive.createDirectory();
            table.setOnList ([this] (int) { deviceLooksAtItsDrive(); });
        }

        // What the test sets up.
        std::atomic<int> state { 1 };
        juce::String port { "/dev/ttyACM0" };
        juce::StringArray files;
        bool temporary = false;
        // Switches for a device that ignores the bootloader request, and for one that takes the
        // file but does not connect again by itself.
        bool entersBootloader = true, reconnects = true;
        // Left empty, it means the update is not cancelled. It is asked again each time, so a test
        // can let the stop come true in the middle of a run.
        std::function<bool()> stopWhen;

        FakeVolumeTable table;
        const juce::File utilities, drive;

        // What it saw.
        juce::StringArray log, events, statuses, errors;
        // Tries made while waiting for a connection state, and requests for bootloader mode,
        // counted apart from the events.
        int pauses = 0, bootloaderRequests = 0;

        bool shouldStop() const override                    { return stopWhen && stopWhen(); }
        int getConnectionState() const override             { return state.load(); }
        juce::String getSerialPortName() const override     { return port; }
        juce::StringArray getUpdateFiles() const override   { return files; }
        bool areFilesTemporary() const override             { return temporary; }
        juce::File getUtilitiesFolder() const override      { return utilities; }
        const juce::ReadWriteLock& getRequestLock() const override { return requestLock; }
        void markInstallAttempted() override                { events.add ("install attempted"); }
        void addLogLine (const juce::String& text) override { log.add (text); }
        void writeLogFile() override                        { events.add ("log written"); }
        juce::String formatLogTime (juce::Time) const override { return "now"; }

        // Takes no real time: the count is a number of tries, and in each the device gets to look
        // at its drive. If the wanted state already holds, no pause is counted. The last look may
        // still bring it about, so the state is read once more at the end.
        bool waitForConnectionState (int wanted, int count) override
        {
            for (int i = 0; i < count && state.load() != wanted; ++i)
            {
                ++pauses;
                deviceLooksAtItsDrive();
            }

            return state.load() == wanted;
        }

        // Returns at once whatever the length, and false tells the sequence that a stop was asked
        // for.
        bool pause (int) override                           { return ! shouldStop(); }

        // Leaves its traces in the log as well as in the lists of errors and statuses, so tests
        // can check where an error falls among the other lines.
        void reportError (const juce::String& text) override
        {
            errors.add (text);
            log.add ("Firmware Update ERROR:");
            log.add (text);
            statuses.add ("Upload Failed");
            log.add ("Upload Failed");
        }

        void setStatusAndLog (const juce::String& status) override
        {
            statuses.add (status);
            log.add (status);
        }

        // Taking the link off drops the connection. Giving it back connects again unless the
        // update drive is still mounted, as a device in bootloader mode has no serial link to
        // offer.
        void setUploadRunningForced (bool running) override
        {
            events.add (running ? "link off" : "link on");

            if (running)
                state = 0;
            else if (! table.contains ("KIRU2UPDATE"))
                state = 1;
        }

        void setUpdateStarted (bool started) override       { events.add (started ? "started" : "not started"); }

        // The connection goes and the drive appears in one step, so the next listing finds it.
        // With entersBootloader off the request is merely recorded and the device stays as it was.
        void requestBootloaderMode() override
        {
            ++bootloaderRequests;
            events.add ("dfuMode");

            if (entersBootloader)
            {
                state = 0;
                table.add (drive, "KIRU2UPDATE");
            }
        }

        // Counts lines equal to the whole text, unlike indexOf in the rig, which goes by how a
        // line begins.
        int count (const juce::String& text) const
        {
            int n = 0;
            for (const auto& line : log)
                n += line == text ? 1 : 0;
            return n;
        }

    private:
        // Called from volume listings and from the wait for a connection. It acts once a ".bin"
        // file lies on the mounted drive; an empty or unmounted drive is left alone.
        void deviceLooksAtItsDrive()
        {
            if (table.contains ("KIRU2UPDATE") && ! drive.findChildFiles (juce::File::findFiles, false, "*.bin").isEmpty())
            {
                // Empties the drive the way a restart would, so that a file from this update
                // cannot set off another restart if the drive is mounted again.
                for (const auto& f : drive.findChildFiles (juce::File::findFiles, false))
                    f.deleteFile();

                table.remove ("KIRU2UPDATE");

                if (reconnects)
                    state = 1;
            }
        }

        // Handed out by reference, so it has to live as long as the device does.
        juce::ReadWriteLock requestLock;
    };

    // The order of the members matters: the device and the record of calls are built from the
    // folder, and the constructor needs all three to write the tools.
    struct SequenceRig
    {
        test::ScopedTestFolder folder;
        PlayedDevice device { folder.get() };
        juce::File calls = folder / "calls.txt";
        juce::File capsenseTool, esp32Tool;

        SequenceRig()
        {
            // The path comes from the utility class itself, so the script lies exactly where the
            // sequence will look for the tool. Both tools succeed unless a test writes another.
            capsenseTool = makeTool (CapsenseUpdaterUtility().relativeExecutablePath, "exit 0");
            esp32Tool = makeTool (Esp32UpdaterUtility().relativeExecutablePath, "exit 0");
        }

        // Each call appends one line, the script's path and its arguments, to a file that both
        // tools share, so the order across tools is kept. The tail then decides how the tool ends.
        // Calling this again for the same path replaces the script.
        juce::File makeTool (const juce::String& relative, const juce::String& tail)
        {
            return makeFakeTool (device.utilities, relative, "echo \"$0 $*\" >> \"" + calls.getFullPathName() + "\"\n" + tail);
        }

        // With no record on disk the text is empty and so is the list, which reads as no tool
        // having run.
        juce::StringArray toolCalls() const
        {
            juce::StringArray lines;
            lines.addLines (calls.loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        juce::File firmware (const juce::String& name)
        {
            const auto f = folder / ("update/" + name);
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("firmware " + name);
            return f;
        }

        // Does nothing by default, so waits of many seconds pass at once. A test can put in its
        // own function to see the lengths asked for.
        std::function<void (int)> sleepMs = [] (int) {};

        void run()
        {
            // The volumes come from the played table, not from the machine the test runs on. The
            // comparison of the tools is off, because these are scripts the test has just written.
            FirmwareInstallSequence::Options options;
            options.volumes = &device.table;
            options.sleepMs = sleepMs;
            options.checkToolsAgainstCarried = false;
            FirmwareInstallSequence (device, options).installUpdate();
        }

        // The position of the first log line that begins with the text, or -1.
        int indexOf (const juce::String& prefix) const
        {
            for (int i = 0; i < device.log.size(); ++i)
                if (device.log[i].startsWith (prefix))
                    return i;
            return -1;
        }
    };

    // Gives each TEST_F a rig of its own. The table of cases further down builds its rigs by hand,
    // one for each case.
    struct SequenceFixture : public ::testing::Test, public SequenceRig {};
}

// The ending is matched by case and at the very end of the name, so "f.BIN" and "g.bin.zip" stay
// with the others. Within both groups the given order is kept.
TEST (FirmwareInstallSequence, PutsTheBinFilesFirst)
{
    EXPECT_EQ (FirmwareInstallSequence::sortBinFirst ({ "a.cyacd", "C:\\u\\b.bin", "c.zip", "/d/e.bin", "f.BIN", "g.bin.zip" }),
               (juce::StringArray { "C:\\u\\b.bin", "/d/e.bin", "a.cyacd", "c.zip", "f.BIN", "g.bin.zip" }));
}

TEST_F (SequenceFixture, InstallsEachChipAndReconnects)
{
    const auto a = firmware ("a.cyacd"), b = firmware ("b.bin"), c = firmware ("c.zip");
    // The ".bin" file is given second on purpose; that it is installed first shows the sorting at
    // work.
    device.files = { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() };
    run();

    EXPECT_EQ (device.errors, juce::StringArray());
    EXPECT_EQ (device.statuses, (juce::StringArray { "Downloading Updater Utilities", "Uploading Firmware", "Upload Successful" }));
    // The two tools take their arguments in opposite order: port then file for CapSense, file then
    // port for the ESP32. The ".bin" file is missing here because it is copied to the drive, not
    // sent by a tool.
    EXPECT_EQ (toolCalls(), (juce::StringArray { capsenseTool.getFullPathName() + " /dev/ttyACM0 " + a.getFullPathName(),
                                                  esp32Tool.getFullPathName() + " " + c.getFullPathName() + " /dev/ttyACM0" }));
    EXPECT_EQ (device.count ("Executing: " + capsenseTool.getFullPathName() + " /dev/ttyACM0 " + a.getFullPathName()), 1);

    // The NXP file went first, through bootloader mode and its drive; the link went off before
    // the first serial tool and on at the end.
    EXPECT_LT (indexOf ("Copying new nxp file succeeded"), indexOf ("Updater: Capsense Bootloader"));
    EXPECT_EQ (device.count ("Putting Kiru 2 in bootloader Mode"), 1);
    EXPECT_EQ (device.events, (juce::StringArray { "install attempted", "started", "dfuMode", "link off", "link off",
                                                    "link on", "not started", "log written" }));
    EXPECT_EQ (device.state.load(), 1);
    // The files are not marked temporary, so a successful install leaves them in place.
    EXPECT_TRUE (a.existsAsFile() && b.existsAsFile());

    // The log opens with the header of this build.
    EXPECT_EQ (device.log[0], FirmwareInstallSequence::makeInstallLogHeader());
    EXPECT_TRUE (device.log[0].contains ("\n" SOLVANE_TEST_PRODUCT_NAME " - v" SOLVANE_TEST_VERSION " Log File")) << device.log[0];
}

TEST (FirmwareInstallSequence, EndsAsTheDeviceAndTheToolsDecide)
{
    struct Case
    {
        const char* name;
        // Runs on a finished rig before the firmware files are made, so it can change flags,
        // delete a tool or write one that fails.
        std::function<void (SequenceRig&)> setUp;
        juce::StringArray files;
        juce::StringArray expectedLines;       // each logged at least once
        juce::StringArray expectedErrors;
        bool succeeded;
    };

    // Each case breaks one thing. A drive that is mounted already needs no bootloader request. In
    // the second case the failed ".bin" step is what gets reported, with no second error for the
    // a.cyacd after it. The fifth has neither a port nor a connection, so there is no way to reach
    // the device.
    const Case cases[] = {
        { "drive already there", [] (SequenceRig& f) { f.device.state = 0; f.device.table.add (f.device.drive, "KIRU2UPDATE"); },
          { "b.bin" }, { "Kiru already in DFU Mode", "Copying new nxp file succeeded" }, {}, true },
        { "device never shows its drive", [] (SequenceRig& f) { f.device.entersBootloader = false; },
          { "b.bin", "a.cyacd" }, { "could not find a volume called : KIRU2UPDATE", "ERROR: NXP firmware update failed.", "Waiting for Kiru to restart" },
          { "Kiru 2's update drive KIRU2UPDATE did not appear within 30 s" }, false },
        { "device does not come back", [] (SequenceRig& f) { f.device.reconnects = false; },
          { "b.bin" }, { "Copying new nxp file succeeded" }, { "Unable to reconnect Kiru" }, false },
        { "ESP32 tool missing", [] (SequenceRig& f) { f.esp32Tool.deleteFile(); },
          { "c.zip" }, { "the updater file for the ESP32 utility does not exist" }, { "Error Installing update - ESP32" }, false },
        { "no port, not connected", [] (SequenceRig& f) { f.device.port = {}; f.device.state = 0; },
          { "a.cyacd" }, {}, { "Unable to update - Kiru not connected" }, false },
        { "CapSense tool fails", [] (SequenceRig& f) { f.capsenseTool = f.makeTool (CapsenseUpdaterUtility().relativeExecutablePath, "exit 1"); },
          { "a.cyacd", "c.zip" }, { "ERROR: Capsense Bootloader firmware update failed." }, { "Error Installing update - Capsense Bootloader" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SequenceRig f;
        c.setUp (f);

        for (const auto& name : c.files)
            f.device.files.add (f.firmware (name).getFullPathName());

        f.device.temporary = true;
        f.run();

        for (const auto& line : c.expectedLines)
            EXPECT_GE (f.device.count (line), 1) << line << "\n" << f.device.log.joinIntoString ("\n");

        // The whole list is compared, so one failure may not set off a second error.
        EXPECT_EQ (f.device.errors, c.expectedErrors);
        EXPECT_EQ (f.device.statuses.contains ("Upload Successful"), c.succeeded);
        // Success and an error exclude each other, whatever the case expects.
        EXPECT_FALSE (f.device.statuses.contains ("Upload Successful") && ! f.device.errors.isEmpty());
    }
}

TEST_F (SequenceFixture, ADriveThatNeverComesIsLookedForThirtyTimesASecondApart)
{
    // Another drive is there, so that each look logs a line.
    device.entersBootloader = false;
    // Without another volume a look would find nothing and log nothing, and the looks could not be
    // counted.
    device.table.add (folder / "media/OTHER", "OTHER");
    device.files.add (firmware ("b.bin").getFullPathName());

    // For each one-second pause of the search: the looks logged before it.
    std::vector<int> looksAtEachSecond;
    // Notes, at each pause of exactly 1000 ms, how many looks have been logged so far. Pauses of
    // other lengths are let through uncounted.
    sleepMs = [this, &looksAtEachSecond] (int ms)
    {
        if (ms == 1000)
            looksAtEachSecond.push_back (device.count ("   found: OTHER"));
    };
    run();

    EXPECT_EQ (device.count ("   found: OTHER"), 30);
    // The values 1 to 30: one look before the first pause, two before the second, and so on. Two
    // looks without a pause between them, or a pause without a new look, would break the row.
    std::vector<int> expected (30);
    std::iota (expected.begin(), expected.end(), 1);
    EXPECT_EQ (looksAtEachSecond, expected);
    EXPECT_EQ (device.count ("could not find a volume called : KIRU2UPDATE"), 1);
    EXPECT_FALSE (device.statuses.contains ("Upload Successful"));
}

TEST_F (SequenceFixture, AFailedToolIsTriedThreeTimesAndTheFilesAfterItAreKept)
{
    // Written over the working tool at the same path, so the sequence finds this one.
    capsenseTool = makeTool (CapsenseUpdaterUtility().relativeExecutablePath, "exit 1");
    const auto a = firmware ("a.cyacd"), c = firmware ("c.zip");
    device.files = { a.getFullPathName(), c.getFullPathName() };
    device.temporary = true;
    run();

    // Three calls, all to the CapSense tool: the retries are used up and the ESP32 tool is not
    // started for c.zip.
    EXPECT_EQ (toolCalls().size(), 3);
    for (const auto& call : toolCalls())
        EXPECT_TRUE (call.startsWith (capsenseTool.getFullPathName())) << call;

    EXPECT_EQ (device.errors, (juce::StringArray { "Error Installing update - Capsense Bootloader" }));
    EXPECT_LT (indexOf ("Error Installing update - Capsense Bootloader"), indexOf ("ERROR: Capsense Bootloader firmware update failed."));
    EXPECT_FALSE (a.exists());          // offered, then deleted as a temporary file
    EXPECT_TRUE (c.existsAsFile());     // skipped, kept
    EXPECT_FALSE (device.statuses.contains ("Upload Successful"));
    // The log is still written last after a failure, so it holds the error.
    EXPECT_EQ (device.events[device.events.size() - 1], "log written");
}

// The device is not connected but its port is known, and that is enough to go on. Compare the case
// with no port, which ends in an error.
TEST_F (SequenceFixture, ADisconnectedDeviceWithAPortHasTheLinkSwitchedOffFirst)
{
    device.state = 0;
    const auto a = firmware ("a.cyacd");
    device.files = { a.getFullPathName() };
    run();

    EXPECT_EQ (device.errors, juce::StringArray());
    EXPECT_EQ (device.count ("Shutting down automatic reconnect"), 0);
    EXPECT_EQ (device.events, (juce::StringArray { "install attempted", "started", "link off", "link on", "not started", "log written" }));
    // The state is 0 from the start, so no try was spent waiting for the connection to go. The
    // link is switched off all the same, as the events show.
    EXPECT_EQ (device.pauses, 0);
    EXPECT_EQ (toolCalls().size(), 1);
}

TEST_F (SequenceFixture, AStopWhileAToolRunsEndsItAndTheSequenceWithoutAnError)
{
    // The script makes this file as its first act after recording the call, so the stop comes true
    // only when the tool is surely running.
    const auto started = folder / "tool-started";
    // Ten minutes of sleep: the test can end in good time only if the sequence ends the tool
    // itself.
    capsenseTool = makeTool (CapsenseUpdaterUtility().relativeExecutablePath, "touch \"" + started.getFullPathName() + "\"; sleep 600");
    device.stopWhen = [started] { return started.exists(); };
    const auto a = firmware ("a.cyacd"), c = firmware ("c.zip");
    device.files = { a.getFullPathName(), c.getFullPathName() };
    device.temporary = true;
    run();

    // One call means that a stopped tool is not tried again and the next file is not begun.
    EXPECT_EQ (toolCalls().size(), 1);
    EXPECT_EQ (device.errors, juce::StringArray());
    EXPECT_FALSE (device.statuses.contains ("Upload Successful"));
    EXPECT_GE (device.count ("Capsense Bootloader tool stopped: the update was cancelled"), 1);
    // The clean-up is the same as after a finished install: link on, not started, log written. A
    // stop must not leave the device with its link off.
    EXPECT_EQ (device.events, (juce::StringArray { "install attempted", "started", "link off", "link on", "not started", "log written" }));
    // Both files are temporary and both are kept. A failed tool's file is deleted after its tries,
    // but a cancelled one stays.
    EXPECT_TRUE (a.existsAsFile() && c.existsAsFile());
}
