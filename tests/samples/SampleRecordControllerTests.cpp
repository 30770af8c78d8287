/*
 * Drives the sample recorder with a fake audio device whose blocks the tests pump by hand. The
 * controller tests start and stop recordings and then judge the resulting WAV file from outside,
 * with sox and soxi or from its raw bytes, next to the levels, error texts and change messages the
 * controller reports. The recorder tests skip the device and feed blocks straight into a
 * ThreadedWriter. Temporary folder and device come from a rig that each test builds first, so that
 * the controller, declared later, is destroyed while both still exist.
 */
#include "samples/SampleRecordController.h"
#include "samples/SampleRecorder.h"

#include "SamplesRig.h"

#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
    // Ends the errors that concern the device, newline included, since the tests compare whole
    // texts. The temp directory errors come without it.
    const juce::String hint { "\nPlease correct audio device settings." };

    /** Sox's "Maximum amplitude" of one channel of the file. */
    double maxAmplitudeOfChannel (const juce::File& file, int channel)
    {
        // sox counts channels from 1 in remix, so channel 3 here is input bit 2. With -n no audio
        // is written, and stat prints its figures as text to be searched.
        const auto r = test::tool ({ "sox", file.getFullPathName(), "-n", "remix", juce::String (channel), "stat" });
        for (auto line : juce::StringArray::fromLines (r.output))
            if (line.startsWith ("Maximum amplitude:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        // Without a matching line the tool's whole output becomes the failure text. The -1.0
        // cannot pass for a measured value, as callers expect 0.0 or about 0.5.
        ADD_FAILURE() << r.output;
        return -1.0;
    }

    juce::String soxi (const juce::String& option, const juce::File& file)
    {
        // Warnings come first on the shared output; the value is the last line.
        return juce::StringArray::fromLines (test::tool ({ "soxi", option, file.getFullPathName() }).output.trim()).strings.getLast();
    }

    /** Blocks at about real time or faster, never faster than the writer's thread drains. */
    void pumpPaced (NullAudioDevice& device, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            // One block of 512 frames at 48000 Hz lasts 10.7 ms but costs little more than the 2
            // ms sleep. Without the sleep the writer's buffer could fill and blocks would be
            // dropped, which would break the tests that expect exact frame counts.
            device.pump (1);
            juce::Thread::sleep (2);
        }
    }
}

TEST (SampleRecordController, StartFailuresGiveTheirText)
{
    struct Case
    {
        const char* what;
        // Runs once the controller exists, just before the start, and brings about the one
        // condition that must make it fail.
        std::function<void (test::SamplesRig&)> setUp;
        juce::String error;
    };

    const Case cases[] = {
        { "no device", [] (test::SamplesRig&) {}, "There is no available audio device." + hint },
        { "rate 0", [] (test::SamplesRig& rig) { rig.open (48000, 512, 2, rig.bits ({ 0, 1 }))->setReportedSampleRate (0); },
          "The selected sample rate of 0 is illegal." + hint },
        { "no input", [] (test::SamplesRig& rig) { rig.open (48000, 512, 2, {}); },
          "There are no channels available to record." + hint },
        { "bit depth 0", [] (test::SamplesRig& rig) { rig.open (48000, 512, 2, rig.bits ({ 0 }))->setReportedBitDepth (0); },
          "Invalid bit depth setting." + hint },
        { "file at Record", [] (test::SamplesRig& rig) { rig.overrides.temporary.getChildFile ("Record").replaceWithText ("x"); },
          "can't access temp directory" },
        { "link at Record", [] (test::SamplesRig& rig)
          {
              // The link leads to a real, usable directory, so the start has to refuse it for
              // being a link and not because writing there would fail.
              auto target = rig.folder / "elsewhere";
              target.createDirectory();
              target.createSymbolicLink (rig.overrides.temporary.getChildFile ("Record"), true);
          },
          "can't access temp directory" },
    };

    for (const auto& c : cases)
    {
        test::SamplesRig rig;
        // The cases that plant something named "Record" need its parent folder to be there.
        rig.overrides.temporary.createDirectory();
        SampleRecordController controller (rig.manager, rig.player);
        // Has to follow the controller's construction: a new controller clears the record folder,
        // and would take away a link planted earlier before the start could meet it.
        c.setUp (rig);
        EXPECT_FALSE (controller.startRecording()) << c.what;
        EXPECT_EQ (controller.getLastError(), c.error) << c.what;
        EXPECT_FALSE (controller.isRecording()) << c.what;
        // A failed start must leave the controller as if idle: levels at zero and nothing for
        // stopRecording to stop.
        EXPECT_EQ (controller.getLevels().getPeak(), 0.0f) << c.what;
        EXPECT_FALSE (controller.stopRecording()) << c.what;
    }
}

TEST (SampleRecordController, SecondStartWhileRecordingFails)
{
    test::SamplesRig rig;
    rig.open (48000, 512, 2, rig.bits ({ 0, 1 }));
    SampleRecordController controller (rig.manager, rig.player);
    ASSERT_TRUE (controller.startRecording());
    EXPECT_FALSE (controller.startRecording());
    EXPECT_EQ (controller.getLastError(), "already recording");
    // The refused second start must not disturb the running recording, so the first stop still
    // succeeds and only the one after it fails.
    EXPECT_TRUE (controller.stopRecording());
    EXPECT_FALSE (controller.stopRecording());
}

TEST (SampleRecordController, LoneThirdInputGoesToTheThirdChannel)
{
    if (! test::haveTool ("sox") || ! test::haveTool ("soxi"))
        GTEST_SKIP() << "sox missing";

    test::SamplesRig rig;
    // Every loop channel carries the tone: only the inactive inputs' silence keeps 1 and 2 quiet.
    auto* device = rig.open (48000, 512, 3, rig.bits ({ 2 }), test::SamplesRig::sine (3, 4800, 48000, 440, 0.5f));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getActiveInputChannels(), rig.bits ({ 2 }));

    SampleRecordController controller (rig.manager, rig.player);
    ASSERT_TRUE (controller.startRecording()) << controller.getLastError();
    // 40 blocks of 512 frames make 20480 frames, about 0.43 s, which spans the 4800-frame loop
    // more than four times, so the full peak is certain to be met.
    constexpr int blocks = 40;
    pumpPaced (*device, blocks);
    EXPECT_NEAR (controller.getLevels().getPeak(), 0.5f, 0.01f);
    ASSERT_TRUE (controller.stopRecording());

    const auto file = controller.getTempFile();
    EXPECT_TRUE (file.isAChildOf (rig.overrides.temporary.getChildFile ("Record")));
    EXPECT_EQ (soxi ("-c", file), "3");
    // An exact match shows that no block was dropped on the way to the file.
    EXPECT_EQ (soxi ("-s", file), juce::String (blocks * 512));
    EXPECT_EQ (soxi ("-r", file), "48000");
    EXPECT_EQ (maxAmplitudeOfChannel (file, 1), 0.0);
    EXPECT_EQ (maxAmplitudeOfChannel (file, 2), 0.0);
    EXPECT_NEAR (maxAmplitudeOfChannel (file, 3), 0.5, 0.01);
}

TEST (SampleRecordController, RecordingTakesTheDeviceRateAndInputs)
{
    if (! test::haveTool ("soxi"))
        GTEST_SKIP() << "soxi missing";

    test::SamplesRig rig;
    auto* device = rig.open (44100, 441, 2, rig.bits ({ 0, 1 }), test::SamplesRig::sine (2, 441, 44100, 440, 0.25f));
    ASSERT_NE (device, nullptr);
    // Set before the start, as the file's format is fixed from then on; soxi must later report the
    // same 16 bits.
    device->setReportedBitDepth (16);
    SampleRecordController controller (rig.manager, rig.player);
    ASSERT_TRUE (controller.startRecording());
    // 300 blocks of 441 frames are 132300 frames, the exact length expected below.
    pumpPaced (*device, 300);   // 3 s
    ASSERT_TRUE (controller.stopRecording());

    const auto file = controller.getTempFile();
    EXPECT_EQ (soxi ("-r", file), "44100");
    EXPECT_EQ (soxi ("-c", file), "2");
    EXPECT_EQ (soxi ("-b", file), "16");
    EXPECT_EQ (soxi ("-s", file), "132300");
    EXPECT_GE (controller.getSecondsOfRoom(), SampleRecordController::lowRoomSeconds) << "room on this disk: no warning";
    EXPECT_EQ (controller.getStopReason(), "") << "it ran until it was stopped";
}

namespace
{
    /** The frames that the file's data chunk holds, counted from its bytes: what lies on the
        disk after the chunk's header, whatever the header says. */
    juce::int64 framesOnDisk (const juce::File& file, int bytesPerFrame)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        // A char array and not a string literal, because std::end of a literal would include the
        // terminating zero and the search would look for five bytes.
        const char tag[] = { 'd', 'a', 't', 'a' };
        const auto* data = std::search (begin, end, std::begin (tag), std::end (tag));
        // The 8 bytes skipped are the tag and the 32-bit chunk size. With the tag at byte 36 of a
        // 1044-byte file and 4 bytes a frame, 1044 - 36 - 8 = 1000 bytes give 250 frames. A
        // partial last frame is rounded away, and everything up to the end of the file counts as
        // audio. Without a tag the result is -1.
        return data == end ? -1 : (juce::int64) (end - data - 8) / bytesPerFrame;
    }
}

TEST (SampleRecordController, AFullDiskStopsTheRecordingCleanlyAndKeepsWhatFitted)
{
    if (! test::haveTool ("soxi") || ! test::haveTool ("sox"))
        GTEST_SKIP() << "sox missing";

    test::SamplesRig rig;
    test::SmallFileSystem disk (1024 * 1024);
    if (! disk.isMounted())
        GTEST_SKIP() << "no small file system to fill";
    // Must come before the controller, so that recordings land on the small disk. Being declared
    // after the disk and before the controller, it also goes in the right order: the controller
    // deletes its recording first, and the disk vanishes last.
    test::TemporaryFolderOn temporary (disk / "tmp");

    auto* device = rig.open (48000, 512, 1, rig.bits ({ 0 }), test::SamplesRig::sine (1, 4800, 48000, 440, 0.5f));
    ASSERT_NE (device, nullptr);   // 32-bit mono: 192000 bytes a second
    SampleRecordController controller (rig.manager, rig.player);
    int stoppedByItself = 0;
    controller.onStoppedByItself = [&] { ++stoppedByItself; };

    // 409600 bytes at 192000 bytes a second are 2.13 s: enough to start, but little enough for the
    // warning, which rounds it to 2 s.
    disk.leaveRoom (400 * 1024);
    // Capturing begins before the start, because the warning about low room is logged during it.
    test::ScopedLogCapture log;
    ASSERT_TRUE (controller.startRecording()) << controller.getLastError();
    EXPECT_GT (controller.getSecondsOfRoom(), 1.5);
    EXPECT_LT (controller.getSecondsOfRoom(), 2.5);
    EXPECT_TRUE (log.contains ("room for only 2 s of recording in " + temporary.record().getFullPathName()));

    // Twice the room; the recording ends by itself once the disk is full.
    for (int i = 0; i < 400 && stoppedByItself == 0; ++i)
    {
        device->pump (1);
        juce::Thread::sleep (1);
        // Lets the notice of the stop arrive between blocks, so that the loop can end early. At
        // most 400 blocks are pumped, 204800 frames against the 102400 that the room could hold.
        test::pumpMessages (1);
    }
    // The disk may fill only near the end of the loop, with the notice still on its way.
    test::pumpMessagesUntil ("the recording to stop by itself", [&] { return stoppedByItself > 0; });

    // Catches both a stop that never came and one that was announced twice.
    ASSERT_EQ (stoppedByItself, 1);
    EXPECT_FALSE (controller.isRecording());
    EXPECT_FALSE (controller.stopRecording()) << "already stopped";

    const auto file = controller.getTempFile();
    disk.makeRoom();
    const auto frames = soxi ("-s", file).getLargeIntValue();
    EXPECT_EQ (frames, framesOnDisk (file, 4)) << "the header names exactly what the disk holds";
    // 72000 frames or 1.5 s, a lower bound that leaves slack below the 102400 frames of free room
    // for what the file system itself takes up.
    EXPECT_GT (frames, 48000 * 3 / 2) << "what fitted is kept";
    EXPECT_NEAR (maxAmplitudeOfChannel (file, 1), 0.5, 0.01);

    // Worked out from the frames in the file, so the message has to name the length that was kept
    // and not the length that was played in. 96000 frames would read "2.0".
    const auto seconds = juce::String ((double) frames / 48000.0, 1);
    EXPECT_EQ (controller.getStopReason(),
               "The recording stopped after " + seconds + " s: the disk is full (there is no room left in "
               + temporary.record().getFullPathName() + "). What was recorded until then is kept.");
    EXPECT_TRUE (log.contains (controller.getStopReason()));

    // With room again, the next recording runs until it is stopped.
    ASSERT_TRUE (controller.startRecording());
    pumpPaced (*device, 20);
    ASSERT_TRUE (controller.stopRecording());
    // A new start clears the previous reason, and a stop on request neither sets one nor calls
    // onStoppedByItself, so the count stays at 1.
    EXPECT_EQ (controller.getStopReason(), "");
    EXPECT_EQ (stoppedByItself, 1);
}

TEST (SampleRecordController, NoRoomForASecondRefusesTheStartAndNamesTheFolder)
{
    test::SamplesRig rig;
    test::SmallFileSystem disk (1024 * 1024);
    if (! disk.isMounted())
        GTEST_SKIP() << "no small file system to fill";
    test::TemporaryFolderOn temporary (disk / "tmp");
    ASSERT_NE (rig.open (48000, 512, 1, rig.bits ({ 0 })), nullptr);
    SampleRecordController controller (rig.manager, rig.player);

    // 65536 bytes at 192000 bytes a second are 0.34 s, below the one second that a start needs.
    disk.leaveRoom (64 * 1024);   // a third of a second
    EXPECT_FALSE (controller.startRecording());
    EXPECT_EQ (controller.getLastError(), "The disk is full: there is no room to record in " + temporary.record().getFullPathName() + ".");
    EXPECT_FALSE (controller.isRecording());
    // Also 0 if the folder was never created; either way no file may remain.
    EXPECT_EQ (temporary.record().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no empty recording is left";
}

TEST (SampleRecordController, EveryInputCountUpToEightGivesAFileOfThatManyChannels)
{
    if (! test::haveTool ("soxi"))
        GTEST_SKIP() << "soxi missing";

    // 1 and 2 are mono and stereo, 3 to 6 speaker layouts, 7 and 8 layouts a WAV file cannot name.
    for (int inputs = 1; inputs <= 8; ++inputs)
    {
        test::SamplesRig rig;
        juce::BigInteger all;
        // Sets the lowest bits, one for each input: 3 inputs give bits 0, 1 and 2.
        all.setRange (0, inputs, true);

        auto* device = rig.open (48000, 512, inputs, all, test::SamplesRig::sine (inputs, 4800, 48000, 440, 0.25f));
        ASSERT_NE (device, nullptr) << inputs;
        SampleRecordController controller (rig.manager, rig.player);
        ASSERT_TRUE (controller.startRecording()) << inputs << ": " << controller.getLastError();
        pumpPaced (*device, 10);
        ASSERT_TRUE (controller.stopRecording()) << inputs;

        const auto file = controller.getTempFile();
        EXPECT_EQ (soxi ("-c", file), juce::String (inputs)) << inputs;
        EXPECT_EQ (soxi ("-s", file), juce::String (10 * 512)) << inputs;
    }
}

TEST (SampleRecordController, StartAndEndAreAnnouncedAndTheOutputStaysSilent)
{
    test::SamplesRig rig;
    auto* device = rig.open (48000, 512, 1, rig.bits ({ 0 }), test::SamplesRig::sine (1, 4800, 48000, 440, 0.5f));
    SampleRecordController controller (rig.manager, rig.player);

    // Counts deliveries. A ChangeBroadcaster merges messages that are still pending, so the count
    // equals the number of announcements only if each is awaited before the next is sent.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    controller.addChangeListener (&counter);

    ASSERT_TRUE (controller.startRecording());
    // Without this wait the messages for start and stop could arrive as a single callback, and the
    // count would never reach 2.
    EXPECT_TRUE (test::pumpMessagesUntil ("the recording's change message", [&] { return counter.count == 1; }));
    device->pump (10);
    ASSERT_TRUE (controller.stopRecording());
    EXPECT_TRUE (test::pumpMessagesUntil ("the recording's change message", [&] { return counter.count == 2; }));
    // The counter is declared after the controller and so is destroyed before it; left registered,
    // it would be a dangling listener.
    controller.removeChangeListener (&counter);

    const auto out = device->getKeptOutput();
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "the input never reaches the output";
}

TEST (SampleRecordController, SameMinuteGetsANumberedName)
{
    test::SamplesRig rig;
    rig.open (48000, 512, 1, rig.bits ({ 0 }));
    SampleRecordController controller (rig.manager, rig.player);

    // This minute's and the next minute's names are taken, whichever the start reads.
    const auto record = SampleRecordController::getRecordFolder();
    // The placeholder files are written after the controller is built, since its constructor would
    // clear them.
    record.createDirectory();
    const auto now = juce::Time::getCurrentTime();
    juce::StringArray stems;
    // The clock may pass into the next minute between this reading and the start. If it is 12:59
    // now, the names for both 12-59 and 13-00 are taken, so the start finds its plain name in use
    // either way.
    for (auto t : { now, now + juce::RelativeTime::minutes (1) })
    {
        stems.add (t.formatted ("%Y-%m-%d-%H-%M"));
        record.getChildFile (stems.strings.getLast() + ".wav").replaceWithText ("taken");
    }

    ASSERT_TRUE (controller.startRecording());
    ASSERT_TRUE (controller.stopRecording());
    const auto name = controller.getTempFile().getFileName();
    // The first number tried is 1, appended to the stem of whichever minute the start read.
    EXPECT_TRUE (name == stems[0] + "-1.wav" || name == stems[1] + "-1.wav") << name;
}

TEST (SampleRecordController, ARecordingGoesOnlyWithTheControllerThatMadeIt)
{
    test::SamplesRig rig;
    auto* device = rig.open (48000, 512, 1, rig.bits ({ 0 }), test::SamplesRig::sine (1, 4800, 48000, 440, 0.5f));
    ASSERT_NE (device, nullptr);

    // Has to lie there before the first controller is built, as the clearing happens in its
    // constructor.
    const auto leftByAnEarlierRun = SampleRecordController::getRecordFolder().getChildFile ("earlier.wav");
    ASSERT_TRUE (SampleRecordController::getRecordFolder().createDirectory());
    ASSERT_TRUE (leftByAnEarlierRun.replaceWithText ("old"));

    // Held by pointer so that the test can choose the order in which the two controllers go.
    auto first = std::make_unique<SampleRecordController> (rig.manager, rig.player);
    EXPECT_FALSE (leftByAnEarlierRun.exists()) << "the only controller clears what an earlier run left";

    ASSERT_TRUE (first->startRecording()) << first->getLastError();
    pumpPaced (*device, 4);
    ASSERT_TRUE (first->stopRecording());
    const auto recording = first->getTempFile();
    const auto size = recording.getSize();
    // 44 bytes is the size of a plain WAV header, so a larger file really holds audio.
    ASSERT_GT (size, 44);

    // A new view is built before the old one goes: its controller leaves the recording alone,
    // also when it goes first.
    auto second = std::make_unique<SampleRecordController> (rig.manager, rig.player);
    // Comparing the size shows more than that the file exists: it was not emptied or rewritten
    // either.
    EXPECT_EQ (recording.getSize(), size);
    second.reset();
    EXPECT_EQ (recording.getSize(), size);

    // Now the last controller goes, and it is the one that made the recording, so the file goes
    // with it.
    first.reset();
    EXPECT_FALSE (recording.exists());
}

TEST (SampleRecordController, ClearingTheFolderNeverFollowsLinks)
{
    test::SamplesRig rig;
    const auto outside = rig.folder / "outside";
    outside.createDirectory();
    const auto kept = outside.getChildFile ("keep.wav");
    kept.replaceWithText ("mine");

    // A link inside "Record" and a link as "Record" itself.
    {
        const auto record = SampleRecordController::getRecordFolder();
        record.createDirectory();
        outside.createSymbolicLink (record.getChildFile ("link"), true);
        // Called with no controller alive. The link has to go along with the folder, while the
        // file behind it stays.
        SampleRecordController::deleteTempDirectory();
        EXPECT_FALSE (record.exists());
        EXPECT_TRUE (kept.existsAsFile());
    }
    {
        const auto record = SampleRecordController::getRecordFolder();
        // Possible because the block above has removed the real folder. Clearing must take away
        // the link itself; going through it would delete keep.wav.
        outside.createSymbolicLink (record, true);
        SampleRecordController controller (rig.manager, rig.player);   // clears what an earlier run left
        EXPECT_FALSE (record.isSymbolicLink());
        EXPECT_TRUE (kept.existsAsFile());
    }
}

TEST (SampleRecorder, LevelsAreZeroFirstAndCountSeconds)
{
    juce::TimeSliceThread thread ("writer");
    juce::MemoryOutputStream* sink = new juce::MemoryOutputStream();
    juce::WavAudioFormat wav;
    // The ThreadedWriter owns the format writer, which in turn owns the stream, so neither is
    // deleted here. Its buffer of 131072 frames is larger than the 48000 pushed below without a
    // pause, so nothing is dropped even if the thread lags.
    juce::AudioFormatWriter::ThreadedWriter writer (wav.createWriterFor (sink, 48000, 1, 16, {}, 0), thread, 1 << 17);
    thread.startThread();

    SampleRecorder recorder (writer, test::SamplesRig::bits ({ 0 }));
    EXPECT_EQ (recorder.getLevels().getPeak(), 0.0f);
    EXPECT_EQ (recorder.getLevels().getSeconds(), 0.0f);
    EXPECT_FALSE (recorder.getLevels().isRecording());

    recorder.prepareToPlay (480, 48000);
    recorder.setRecording (true);
    // 480 frames at 48000 Hz hold exactly one cycle of 100 Hz. Whole cycles make the RMS the
    // amplitude divided by the square root of 2, about 0.354.
    auto block = test::SamplesRig::sine (2, 480, 48000, 100, 0.5f);
    for (int i = 0; i < 100; ++i)
    {
        // The recorder silences the buffer it is given, so each round needs a new copy; reusing
        // the block would record silence from the second round on.
        auto copy = block;
        recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (copy));
        EXPECT_EQ (copy.getMagnitude (0, 480), 0.0f);
    }
    const auto levels = recorder.getLevels();
    // 100 blocks of 480 frames are 48000 frames, exactly one second.
    EXPECT_FLOAT_EQ (levels.getSeconds(), 1.0f);
    EXPECT_NEAR (levels.getPeak(), 0.5f, 0.001f);
    EXPECT_NEAR (levels.getRms(), 0.5f / std::sqrt (2.0f), 0.001f);
    EXPECT_TRUE (levels.isRecording());
    thread.stopThread (2000);
}

TEST (SampleRecorder, AStalledWriterDropsAreCountedNotWritten)
{
    // With the thread not running nothing empties the writer's buffer, which stands in for a disk
    // that has stalled.
    juce::TimeSliceThread thread ("never started");
    juce::WavAudioFormat wav;
    juce::AudioFormatWriter::ThreadedWriter writer (wav.createWriterFor (new juce::MemoryOutputStream(), 48000, 2, 16, {}, 0),
                                                    thread, 16384);
    SampleRecorder recorder (writer, test::SamplesRig::bits ({ 0, 1 }));
    recorder.prepareToPlay (512, 48000);
    recorder.setRecording (true);

    // 64 blocks of 512 frames are 32768 frames, twice the buffer, so some must be dropped.
    constexpr int blocks = 64;
    for (int i = 0; i < blocks; ++i)
    {
        auto block = test::SamplesRig::sine (2, 512, 48000, 440, 0.5f);
        recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    }
    // Strictly less, because the FIFO keeps one slot free and a block that does not fit whole is
    // refused. 31 blocks take 15872 frames, and the 511 slots left are too few for another 512.
    EXPECT_LT (recorder.getSamplesWritten(), 16384);
    EXPECT_GT (recorder.getSamplesWritten(), 0);
    EXPECT_EQ (recorder.getSamplesWritten() + recorder.getSamplesDropped(), blocks * 512);
    // The time shown follows the frames accepted for the file, so dropped blocks do not advance
    // it.
    EXPECT_FLOAT_EQ (recorder.getLevels().getSeconds(), float (recorder.getSamplesWritten()) / 48000.0f);
}

TEST (SampleRecorder, BlocksLongerThanPreparedAreWrittenWhole)
{
    juce::TimeSliceThread thread ("writer");
    juce::WavAudioFormat wav;
    juce::AudioFormatWriter::ThreadedWriter writer (wav.createWriterFor (new juce::MemoryOutputStream(), 48000, 3, 16, {}, 0),
                                                    thread, 1 << 16);
    SampleRecorder recorder (writer, test::SamplesRig::bits ({ 2 }));
    // The highest active input sets the channel count: bit 2 alone still needs three channels, and
    // the writer above must be made with the same number.
    EXPECT_EQ (recorder.getNumFileChannels(), 3);
    recorder.prepareToPlay (64, 48000);
    recorder.setRecording (true);
    // The block has a single channel although the input is number 2, because a device hands over
    // just its active inputs, packed together. Its 1000 frames are far more than the 64 prepared
    // for, and none may be cut off.
    auto block = test::SamplesRig::sine (1, 1000, 48000, 440, 0.5f);
    recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    // Counts frames and not samples times channels, so three file channels still give 1000. The
    // thread never runs here; the buffer of 65536 holds them all.
    EXPECT_EQ (recorder.getSamplesWritten(), 1000);
}
