#include "../FakeVolumeTable.h"
#include "FakeTool.h"
#include "UpdateTestRig.h"
#include "comm/state/CommProperties.h"
#include "firmware/service/CapsenseUpdaterUtility.h"
#include "firmware/service/FlashingFirmwareInstaller.h"

using namespace fwtest;

namespace
{
    /** A service with the real install sequence and its real one-second pauses, over drives the
        test sets; the device is played by writing the link's state on the message thread. */
    struct StopRig
    {
        FakeVolumeTable drives;             // outlives the service, whose installer reads it
        UpdateRig rig;
        juce::File capsenseTool;
        juce::File drive = rig.root().getChildFile ("media/KIRU2UPDATE");

        explicit StopRig (const juce::String& toolBody = "exit 0")
        {
            FirmwareUpdaterService::Timing timing;
            timing.connectionPollMs = 1000;
            rig.service.setTiming (timing);

            FirmwareInstallSequence::Options options;
            options.volumes = &drives;
            options.checkToolsAgainstCarried = false;
            rig.service.setInstaller (std::make_unique<FlashingFirmwareInstaller> (options));

            capsenseTool = makeFakeTool (rig.utilities(), CapsenseUpdaterUtility().relativeExecutablePath, toolBody);
            drive.createDirectory();
            Pathfinder::getFirmwareUpdateLogFile().deleteFile();
        }

        void setLink (ConnectionStatus status)
        {
            CommProperties link;
            link.attachExisting (rig.branch());
            link.setConnectedStatus (status, true);
        }

        juce::String firmware (const juce::String& name)
        {
            const auto f = rig.root().getChildFile ("update/" + name);
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("firmware " + name);
            return f.getFullPathName();
        }

        bool logged (const juce::String& text) const   { return rig.service.getLogText().contains (text); }

        /** For the service's thread. */
        bool waitUntilLogged (const juce::String& text)
        {
            return test::pumpMessagesUntil ("the service's line \"" + text + "\"", [&] { return logged (text); });
        }
    };

    // How long a stop may take to end the thread: far below every wait it interrupts (20, 30 and
    // 60 one-second pauses, a ten-minute tool) and below the service's forced-kill time-out.
    constexpr double stopBoundMs = 1500.0;
}

TEST (FirmwareStop, QuittingDuringEachLongWaitEndsTheThreadAtOnceAndLogsWhere)
{
    // A step: wait for the line, then play the device (or, for the last one, quit).
    struct Step
    {
        const char* line;
        std::function<void (StopRig&)> play;
    };

    const auto back = [] (StopRig& r) { r.setLink (ConnectionStatus::connected); };
    const auto dropped = [] (StopRig& r) { r.setLink (ConnectionStatus::notConnected); };
    const auto inBootloader = [] (StopRig& r) { r.setLink (ConnectionStatus::dfuMode); };
    const auto showsDrive = [] (StopRig& r) { r.setLink (ConnectionStatus::notConnected); r.drives.add (r.drive, "KIRU2UPDATE"); };

    struct Case
    {
        const char* name;
        juce::StringArray files;
        const char* toolBody;
        std::vector<Step> steps;
        const char* where;
    };

    // The device is connected at the start (the generation check asks for a second-generation
    // device) and every update holds a ".bin" file, which goes first.
    const Case cases[] = {
        { "the bootloader", { "b.bin" }, "exit 0",
          { { "Putting Kiru 2 in bootloader Mode", {} } }, "waiting for the device to enter its bootloader" },
        { "the drive search", { "b.bin" }, "exit 0",
          { { "Putting Kiru 2 in bootloader Mode", inBootloader }, { "Looking for update drive named KIRU2UPDATE", {} } },
          "looking for the update drive" },
        { "the device's return", { "b.bin" }, "exit 0",
          { { "Putting Kiru 2 in bootloader Mode", showsDrive }, { "Waiting for Kiru to restart", {} } },
          "waiting for the device to restart" },
        { "the link drop", { "b.bin", "a.cyacd" }, "exit 0",
          { { "Putting Kiru 2 in bootloader Mode", showsDrive }, { "Waiting for Kiru to restart", back },
            { "Shutting down automatic reconnect", {} } },
          "waiting for the link to let go of the device" },
        { "the tool's run", { "b.bin", "a.cyacd" }, "sleep 600",
          { { "Putting Kiru 2 in bootloader Mode", showsDrive }, { "Waiting for Kiru to restart", back },
            { "Shutting down automatic reconnect", dropped }, { "Executing: ", {} } },
          "installing a.cyacd with the Capsense Bootloader utility" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StopRig r (c.toolBody);
        r.setLink (ConnectionStatus::connected);

        juce::StringArray paths;
        for (const auto& name : c.files)
            paths.add (r.firmware (name));

        ASSERT_TRUE (r.rig.service.updateFromFiles (paths, "/dev/ttyACM0"));

        for (const auto& step : c.steps)
        {
            ASSERT_TRUE (r.waitUntilLogged (step.line)) << r.rig.service.getLogText();

            if (step.play)
                step.play (r);
        }

        // Well into the wait, then the program quits.
        test::pumpMessages (300);
        ASSERT_TRUE (r.rig.service.isThreadRunning());

        const auto before = juce::Time::getMillisecondCounterHiRes();
        FirmwareUpdaterService::deleteInstance();
        const auto took = juce::Time::getMillisecondCounterHiRes() - before;

        EXPECT_LT (took, stopBoundMs);

        const auto written = Pathfinder::getFirmwareUpdateLogFile().loadFileAsString();
        EXPECT_TRUE (written.contains (juce::String ("Firmware update canceled while ") + c.where + ".")) << written;
        EXPECT_TRUE (written.contains ("Upload Canceled")) << written;
        EXPECT_FALSE (written.contains ("Upload Successful")) << written;
        EXPECT_FALSE (written.contains ("Upload Failed")) << written;
    }
}

TEST (FirmwareStop, TheInstallAfterAStopStartsCleanly)
{
    StopRig r;
    r.setLink (ConnectionStatus::connected);

    // Stopped by the user's cancel while the service looks for the update drive.
    ASSERT_TRUE (r.rig.service.updateFromFiles ({ r.firmware ("b.bin") }, "/dev/ttyACM0"));
    ASSERT_TRUE (r.waitUntilLogged ("Putting Kiru 2 in bootloader Mode"));
    r.setLink (ConnectionStatus::dfuMode);
    ASSERT_TRUE (r.waitUntilLogged ("Looking for update drive named KIRU2UPDATE"));

    FirmwareUpdateProperties state;
    state.attachExisting (r.rig.branch());
    state.getTree().setProperty ("firmwareUploadCancel", true, nullptr);

    const auto cancelled = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (r.rig.waitForJob());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelled, stopBoundMs);
    EXPECT_EQ (r.rig.statuses.joinIntoString (", "), "Downloading Update Info, Downloading Updater Utilities, "
                                                      "Uploading Firmware, Upload Canceled");
    EXPECT_FALSE (r.drive.getChildFile ("b.bin").exists());

    // The next job goes all the way: the device restarts into its bootloader, shows its drive and
    // comes back once the image is on it.
    r.rig.statuses.clear();
    r.setLink (ConnectionStatus::connected);
    ASSERT_TRUE (r.rig.service.updateFromFiles ({ r.firmware ("b.bin") }, "/dev/ttyACM0"));
    ASSERT_TRUE (r.waitUntilLogged ("Putting Kiru 2 in bootloader Mode"));
    r.setLink (ConnectionStatus::notConnected);
    r.drives.add (r.drive, "KIRU2UPDATE");
    ASSERT_TRUE (r.waitUntilLogged ("Waiting for Kiru to restart")) << r.rig.service.getLogText();
    r.setLink (ConnectionStatus::connected);
    ASSERT_TRUE (r.rig.waitForJob());

    EXPECT_EQ (r.rig.statuses.joinIntoString (", "), "Downloading Update Info, Downloading Updater Utilities, "
                                                      "Uploading Firmware, Upload Successful");
    EXPECT_EQ (r.drive.getChildFile ("b.bin").loadFileAsString(), "firmware b.bin");
    EXPECT_FALSE (r.rig.service.getLogText().contains ("canceled")) << r.rig.service.getLogText();
}
