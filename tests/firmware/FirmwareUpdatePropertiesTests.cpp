/*
 * Checks how several FirmwareUpdateProperties wrappers share one ValueTree node: how its text is
 * parsed, which defaults a new node gets, and who hears a change. attachOrCreate makes the node in
 * a branch or adopts the one there, attachExisting joins it, and callbacks run once setListening
 * is on. A plain setter is not reported to the wrapper that made the call, while a forced one
 * reaches every listening wrapper even when the value is unchanged. Status changes from another
 * thread are posted, so that test has to pump the message loop before it looks.
 */
#include "firmware/FirmwareUpdateProperties.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using Status = FirmwareUpdateProperties::Status;

TEST (FirmwareUpdateProperties, ProgressIsTwoNumbersInTextOrder)
{
    struct Case { const char* text; int done, total; };
    // A missing number reads as 0, on either side of the comma. Reading stops at the first
    // character that is not a digit, so "12abc" gives 12; "-4" gives 0, and 99999 is held at
    // 32767, the largest 16-bit value.
    const Case cases[] = {
        { "0,0", 0, 0 }, { "3,10", 3, 10 }, { "7", 7, 0 }, { "", 0, 0 }, { ",5", 0, 5 },
        { "12abc,34xyz", 12, 34 }, { "-4,2", 0, 2 }, { "99999,1", 32767, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        FirmwareUpdateProperties state;
        state.attachOrCreate ({});
        // No parsed number in the table is negative, so -1 shows that the callback did not run.
        int heardDone = -1, heardTotal = -1;
        state.onUploadProgressChanged = [&] (std::int16_t d, std::int16_t t) { heardDone = d; heardTotal = t; };
        state.setListening (true);

        // Written to the tree directly rather than through a setter, so the wrapper's own callback
        // hears it.
        state.getTree().setProperty (FirmwareUpdateProperties::Ids::firmwareUploadProgress, c.text, nullptr);
        EXPECT_EQ (state.getUploadProgress(), (std::pair<std::int16_t, std::int16_t> ((std::int16_t) c.done, (std::int16_t) c.total)));

        // "0,0" is the default already in the tree, and setting an equal value is no change, so
        // nothing is heard.
        if (juce::String (c.text) != "0,0")
        {
            EXPECT_EQ (heardDone, c.done);
            EXPECT_EQ (heardTotal, c.total);
        }
    }
}

TEST (FirmwareUpdateProperties, ANewTreeGetsTheDefaultsAndAnExistingOneIsKept)
{
    juce::ValueTree branch ("PelundType");
    FirmwareUpdateProperties maker;
    maker.attachOrCreate (branch);

    EXPECT_EQ (maker.getUploadStatus(), Status::idle);
    EXPECT_EQ (maker.getTree()[FirmwareUpdateProperties::Ids::firmwareUploadProgress].toString(), "0,0");
    EXPECT_FALSE (maker.getTree().hasProperty (FirmwareUpdateProperties::Ids::serialPortName));
    EXPECT_FALSE (maker.getTree().hasProperty (FirmwareUpdateProperties::Ids::firmwareUpdateInfoDownloaded));
    // The two properties checked above are absent until something sets them, so they are not among
    // the five.
    EXPECT_EQ (maker.getTree().getNumProperties(), 5);

    // Values other than the defaults, so a second attach that wrote the defaults again would be
    // noticed.
    maker.getTree().setProperty (FirmwareUpdateProperties::Ids::firmwareUploadStatus, Status::uploadFailed, nullptr);
    maker.getTree().setProperty (FirmwareUpdateProperties::Ids::firmwareUploadRunning, true, nullptr);

    FirmwareUpdateProperties second;
    second.attachOrCreate (branch);
    // Trees compare equal when they refer to the same node, not when their contents match.
    EXPECT_EQ (second.getTree(), maker.getTree());
    EXPECT_EQ (second.getUploadStatus(), Status::uploadFailed);
    EXPECT_TRUE (second.isUploadRunning());
    EXPECT_EQ (branch.getNumChildren(), 1);
}

TEST (FirmwareUpdateProperties, EachStatusChangeIsHeardOnceInOrderWithTheValueWritten)
{
    juce::ValueTree branch ("PelundType");
    FirmwareUpdateProperties writer, listener;
    writer.attachOrCreate (branch);
    listener.attachExisting (branch);
    juce::StringArray heard;
    listener.onUploadStatusChanged = [&] (juce::String status) { heard.add (status); };
    listener.setListening (true);

    // Written from another thread: posted, and heard with what each post wrote.
    std::thread other ([&]
    {
        writer.setUploadStatus (Status::uploadingFirmware);
        writer.setUploadStatus (Status::uploadFailed);
        writer.setUploadStatus (Status::uploadFailed);
    });
    // Joining first makes sure all the writes are done before the loop is pumped. Three writes
    // give two callbacks, as the repeated uploadFailed changes nothing. The first callback still
    // gets uploadingFirmware, although the tree has moved on by then.
    other.join();
    test::pumpMessages (50);
    EXPECT_EQ (heard, (juce::StringArray { Status::uploadingFirmware, Status::uploadFailed }));

    // A final status written forced is heard even when unchanged.
    writer.setUploadStatusForced (Status::uploadFailed);
    test::pumpMessages (20);
    EXPECT_EQ (heard.size(), 3);
}

TEST (FirmwareUpdateProperties, SettersAreHeardByOtherWrappersOnly)
{
    juce::ValueTree branch ("PelundType");
    FirmwareUpdateProperties writer, listener;
    writer.attachOrCreate (branch);
    listener.attachExisting (branch);

    juce::StringArray writerHeard, listenerHeard;
    // Turns each callback into a word in one list, so the order across different properties can be
    // checked as well as the number of calls.
    const auto watch = [] (FirmwareUpdateProperties& w, juce::StringArray& heard)
    {
        w.onSerialPortNameChanged = [&heard] (juce::String port) { heard.add ("port " + port); };
        w.onUploadRunningChanged = [&heard] (bool running) { heard.add (running ? "running" : "stopped"); };
        w.onUpdateStartedChanged = [&heard] (bool started) { heard.add (started ? "started" : "ended"); };
        w.onUsingLegacyCommsFormatChanged = [&heard] (bool legacy) { heard.add (legacy ? "legacy" : "current"); };
        w.onUpdateInfoDownloadedChanged = [&heard] (bool downloaded) { heard.add (downloaded ? "feed" : "no feed"); };
        w.onUploadCancel = [&heard] { heard.add ("cancel"); };
        w.onUploadLogChanged = [&heard] { heard.add ("log"); };
        w.setListening (true);
    };
    watch (writer, writerHeard);
    watch (listener, listenerHeard);

    writer.setSerialPortName ("/dev/ttyACM0");
    writer.setUploadRunning (true);
    writer.setUploadRunningForced (true);
    writer.setUpdateStarted (true);
    writer.setUsingLegacyCommsFormat (true);
    // The property does not exist yet, so even false is a change and the listener hears it. The
    // forced call after it repeats the value and is heard again, which gives "no feed" twice.
    writer.setUpdateInfoDownloaded (false);
    writer.setUpdateInfoDownloadedForced (false);
    writer.requestCancel();
    writer.toggleLogChanged();

    // A forced write of an unchanged value reaches every listener, the writer too (the shell's rule).
    EXPECT_EQ (writerHeard.joinIntoString (", "), "running, no feed");
    // Nine calls and nine entries, in the order they were made. The writer's list holds two, from
    // the two forced calls.
    EXPECT_EQ (listenerHeard.joinIntoString (", "),
               "port /dev/ttyACM0, running, running, started, legacy, no feed, no feed, cancel, log");
}
