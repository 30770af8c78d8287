#include "export/SongExport.h"
#include "export/ExportFixture.h"
#include "songmidi/MidiLooperWrapper.h"
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

using namespace exporttest;

namespace
{
    juce::File documentsFolder()
    {
        return SystemFolders::getDocumentsFolder();
    }

    /** `notes` one-tick notes three ticks apart, eight bytes each. */
    std::vector<uint8_t> denseLoop (int notes)
    {
        looptest::LoopBuilder loop;
        for (int i = 0; i < notes; ++i)
            loop.note (uint32_t (3 * i), 0, uint8_t (40 + i % 40), 100, 0, 1);
        return loop.bytes;
    }

    /** makeSong with the Lead part's loop replaced. */
    juce::ValueTree songWithLead (const std::vector<uint8_t>& bytes, juce::int64 writeIndex = -2)
    {
        auto song = makeSong ("Dense", 120.0f);
        song.removeChild (song.getChildWithProperty ("name", "Lead"), nullptr);
        song.appendChild (looptest::makePart ("Lead", bytes, 1, writeIndex), nullptr);
        return song;
    }
}

// The looper plays a loop of at most its 4096 bytes of event memory: counted are the bytes the
// loop says it uses (writeIndex), no more than its data holds.
TEST (SongExport, LoopsBeyondTheEventMemoryAreRefused)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; juce::int64 writeIndex; juce::int64 used; bool refused; };
    const Case cases[] {
        { "511 notes",                     denseLoop (511), -2,   4088, false },
        { "512 notes",                     denseLoop (512), -2,   4096, false },
        { "513 notes",                     denseLoop (513), -2,   4104, true },
        { "513 notes, 4096 of them used",  denseLoop (513), 4096, 4096, false },
        { "writeIndex past the data",      denseLoop (400), 5000, 3200, false },
        { "negative writeIndex",           denseLoop (513), -5,   0,    false },
    };
    for (const auto& c : cases)
    {
        const auto song = songWithLead (c.bytes, c.writeIndex);
        const auto loop = SongEntry (song).getMode (KiruMode::Lead).getLoopData();
        EXPECT_EQ (SongExport::loopEventBytes (loop), c.used) << c.name;
        for (const char* type : { "midi", "audio", "video" })
        {
            const auto problem = SongExport::checkSong (song, type, 1);
            EXPECT_EQ (problem.isNotEmpty(), c.refused) << c.name << ", " << type << ": " << problem;
            if (c.refused)
            {
                EXPECT_TRUE (problem.contains ("Lead loop holds 4104 bytes")) << problem;
            }
        }
    }
}

// The save dialog is asked once per export with the kind's title and pattern and the song's name
// in the user's documents folder, whatever the name holds, never among the program's own folders.
TEST (SongExport, AsksTheChooserPerKind)
{
    struct Case { const char* type; const char* name; const char* title; const char* file; const char* pattern; };
    const Case cases[] {
        { "audio",  "My Song",        "Export Song",  "My Song.wav",    "*.wav" },
        { "midi",   "My Song",        "Export Song",  "My Song.mid",    "*.mid" },
        { "video",  "My Song",        "Export Video", "My Song.mp4",    "*.mp4" },
        { "other",  "Odd",            "Export Song",  "Odd.mid",        "*.mid" },
        { "midi",   "../../escape",   "Export Song",  "escape.mid",     "*.mid" },
        { "audio",  "a/b\\c:d",       "Export Song",  "abcd.wav",       "*.wav" },
        { "midi",   "..",             "Export Song",  "Song.mid",       "*.mid" },
    };
    for (const auto& c : cases)
    {
        ExportRun run ({});
        run.start (c.type, makeSong (c.name, 120.0f));
        ASSERT_EQ (run.calls.size(), 1u) << c.name;
        EXPECT_EQ (run.calls[0].title, c.title) << c.name;
        EXPECT_EQ (run.calls[0].pattern, c.pattern) << c.name;
        EXPECT_EQ (run.calls[0].proposed, documentsFolder().getChildFile (c.file)) << c.name;
        EXPECT_EQ (run.calls[0].proposed.getParentDirectory(), documentsFolder()) << c.name;
        EXPECT_FALSE (run.calls[0].proposed.isAChildOf (Pathfinder::getMakerFolder (Pathfinder::documents, {}))) << c.name;
        EXPECT_EQ (run.notStarted, 1) << "a dismissed chooser: " << c.name;
        test::pumpMessages (20);
        EXPECT_EQ (run.finished, 0);
        EXPECT_TRUE (run.log.statuses.isEmpty()) << c.name;
    }
}

// A song start cannot export posts "failed", asks no chooser, starts nothing and says so.
TEST (SongExport, RefusesSongsItCannotExport)
{
    auto longSong = makeSong ("Long", 120.0f, 65535);
    auto nothingRecorded = makeSong ("Empty", 120.0f);
    for (auto part : nothingRecorded)
        part.getChildWithName ("LoopData").setProperty ("eventData", "", nullptr);
    struct Case { const char* name; const char* type; juce::ValueTree song; int repeats; const char* reason; };
    const Case cases[] {
        { "invalid tree",   "midi",  juce::ValueTree(), 1, "no song to export" },
        { "not a song",     "midi",  juce::ValueTree ("PresetEntry"), 1, "no song to export" },
        { "tempo 0",        "midi",  makeSong ("T", 0.0f), 1, "the song's tempo 0 is not above 0" },
        { "tempo -1",       "audio", makeSong ("T", -1.0f), 1, "the song's tempo -1 is not above 0" },
        { "tempo NaN",      "audio", makeSong ("T", std::numeric_limits<float>::quiet_NaN()), 1, "is not above 0" },
        { "ticks past int", "midi",  longSong, 99, "the song is too long for a MIDI file" },
        { "past four hours", "audio", longSong, 1, "the song is too long to render (more than four hours)" },
        { "loop over 4096 bytes", "midi", songWithLead (denseLoop (513)), 1, "the Lead loop holds 4104 bytes of events, more than the 4096" },
        { "nothing recorded", "audio", nothingRecorded, 1, "nothing is recorded in any of its parts" },
        { "nothing recorded, MIDI", "midi", nothingRecorded, 1, "nothing is recorded in any of its parts" },
        { "loops of 0 bars", "audio", makeSong ("Z", 120.0f, 0), 1, "its loops have no length (0 bars)" },
    };
    for (const auto& c : cases)
    {
        ExportRun run (documentsFolder().getChildFile ("never.mid"));
        run.start (c.type, c.song, c.repeats);
        EXPECT_TRUE (run.calls.empty()) << c.name;
        EXPECT_EQ (run.notStarted, 1) << c.name;
        EXPECT_TRUE (run.songExport->getFailure().contains (c.reason)) << c.name << ": " << run.songExport->getFailure();
        ASSERT_TRUE (test::pumpMessagesUntil ("the export's final status", [&] { return run.log.isFinal(); })) << c.name;
        EXPECT_EQ (run.log.statuses, juce::StringArray ({ "failed" })) << c.name;
        EXPECT_EQ (run.finished, 0) << c.name;
        EXPECT_FALSE (run.songExport->isThreadRunning()) << c.name;
    }
}

// MIDI: no "exporting", progress 0.5 then exactly 1.0, "success", the completion with the file,
// the log line; the file is format 1 with the four named tracks (JUCE reads it back here; mido
// reads the tool's files).
TEST (SongExport, MidiExportStatusesProgressAndFile)
{
    test::ScopedTestFolder folder;
    test::ScopedLogCapture logLines;
    const auto target = folder / "Out.mid";
    ExportRun run (target);
    run.start ("midi", makeSong ("Out", 120.0f), 3);
    ASSERT_TRUE (run.waitForEnd());

    EXPECT_EQ (run.log.statuses, juce::StringArray ({ "success" }));
    EXPECT_EQ (run.log.progress, (std::vector<float> { 0.5f, 1.0f }));
    EXPECT_EQ (run.finishedWith, target);
    EXPECT_EQ (run.log.state.getExportType(), "midi");
    EXPECT_TRUE (logLines.contains ("Export beginning"));
    EXPECT_TRUE (logLines.contains ("Successfully exported " + target.getFullPathName() + " in "));

    juce::FileInputStream in (target);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getNumTracks(), 4);
    EXPECT_EQ (midi.getTimeFormat(), 480);
    // One pass of one bar is 1920 ticks; three passes end at 3 x 1919.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (midi.getTrack (t)->getEndTime(), 3 * 1919) << t;
    // Nothing but the target is left in the folder.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// WAV: "exporting" then "success"; progress from 0.5 up, never down, exactly 1.0 last; the engine
// heard the notes; the file holds the render.
TEST (SongExport, AudioExportStatusesAndProgress)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "Out.wav";
    ExportRun run (target);
    run.start ("audio", makeSong ("Out", 120.0f));
    ASSERT_TRUE (run.waitForEnd());

    EXPECT_EQ (run.log.statuses, juce::StringArray ({ "exporting", "success" }));
    ASSERT_FALSE (run.log.progress.empty());
    EXPECT_EQ (run.log.progress.back(), 1.0f);
    for (size_t i = 0; i < run.log.progress.size(); ++i)
    {
        EXPECT_GT (run.log.progress[i], 0.5f);
        if (i > 0)
        {
            EXPECT_LE (run.log.progress[i - 1], run.log.progress[i]);
        }
    }
    EXPECT_FALSE (run.engine->takeCalls().empty());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // One bar at 120 BPM ends at 1919 ticks: g = 95950, the tail adds up to the first block
    // start past g (96000) and nine silent blocks.
    EXPECT_EQ (reader->lengthInSamples, 96000 + 9 * 256);
}

// The WAV file holds every kept block in place, whether the render ends on a whole number of the
// writer's chunks, part way into one, or within the first: read with the wave module as runs of
// equal samples. The recording engine sounds 0.5 (2^22 in 24 bits) while a note is held: here the
// Lead and Drums notes from tick 0 to 490 and the Chords note from 960 to 1200; the second sample
// is faded to half of it.
TEST (SongExport, AudioExportWritesTheWholeRenderInPlace)
{
    struct Case { const char* name; float tempo; int bars; int frames; int firstRun; int gap; int chords; };
    const Case cases[] {
        // 120 BPM: 100 samples a tick; one bar ends at 96000 + 9 blocks = six chunks of 16384.
        { "whole chunks",       120.0f, 1, 98304,  24500, 23500, 12000 },
        // Two bars: 192000 + 9 blocks, part way into the twelfth chunk.
        { "part of a chunk",    120.0f, 2, 194304, 24500, 23500, 12000 },
        // 960 BPM: 6.25 samples a tick; the bar ends at 12032 + 1 block, inside the first chunk.
        { "less than a chunk",  960.0f, 1, 12288,  3063,  2937,  1500 },
    };

    for (const auto& c : cases)
    {
        test::ScopedTestFolder folder;
        const auto target = folder / "Out.wav";
        ExportRun run (target);
        run.start ("audio", makeSong ("Out", c.tempo, c.bars));
        ASSERT_TRUE (run.waitForEnd()) << c.name;
        ASSERT_EQ (run.log.statuses.strings.getLast(), "success") << c.name;

        const auto r = test::runPython ({ juce::String (SOLVANE_TESTS_DIR) + "/export/read_export_files.py", "runs", target.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto file = juce::JSON::parse (r.output);
        EXPECT_EQ (static_cast<int> (file["frames"]), c.frames) << c.name;

        const int level = 1 << 22;
        const auto chordsEnd = c.firstRun + c.gap + c.chords;
        const auto expected = juce::JSON::toString (juce::var (juce::Array<juce::var> {
            juce::Array<juce::var> { 0, 1 }, juce::Array<juce::var> { level / 2, 1 }, juce::Array<juce::var> { level, c.firstRun - 2 },
            juce::Array<juce::var> { 0, c.gap }, juce::Array<juce::var> { level, c.chords }, juce::Array<juce::var> { 0, c.frames - chordsEnd } }), true);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (juce::JSON::toString ((*file["runs"].getArray())[ch], true), expected) << c.name << " channel " << ch;
    }
}

// Cancel per kind while the tracks are being built (the looper is held here until the cancel is
// raised): "cancelled", the completion still called, and the earlier file byte for byte.
TEST (SongExport, CancelLeavesTheEarlierFile)
{
    for (const char* type : { "midi", "audio", "video" })
    {
        test::ScopedTestFolder folder;
        const auto target = folder / (juce::String ("Earlier.") + type);
        ASSERT_TRUE (target.replaceWithText ("the earlier file"));

        ExportRun run (target);
        {
            MidiLooperWrapper looperHeld;
            run.start (type, makeSong ("Earlier", 120.0f));
            ASSERT_TRUE (test::pumpMessagesUntil ("the export thread's start", [&] { return run.songExport->isThreadRunning(); })) << type;
            juce::ValueTree (run.log.tree).setProperty (ExportProperties::Ids::exportCancel, true, nullptr);
        }
        ASSERT_TRUE (run.waitForEnd()) << type;
        ASSERT_FALSE (run.log.statuses.isEmpty()) << type;
        EXPECT_EQ (run.log.statuses.strings.getLast(), "cancelled") << type;
        EXPECT_FALSE (run.log.statuses.contains ("success")) << type;
        EXPECT_EQ (run.finished, 1) << type;
        EXPECT_EQ (target.loadFileAsString(), "the earlier file") << type;
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << type;
    }
}

// A target that cannot be written (its folder is a file) fails per kind: "failed", the reason
// naming the file in the log line and in getFailure, the completion called, nothing made.
TEST (SongExport, UnwritableTargetFails)
{
    for (const char* type : { "midi", "audio", "video" })
    {
        test::ScopedTestFolder folder;
        const auto notAFolder = folder / "plain";
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        const auto target = notAFolder.getChildFile ("Out.file");

        test::ScopedLogCapture logLines;
        ExportRun run (target);
        run.start (type, makeSong ("Out", 120.0f));
        ASSERT_TRUE (run.waitForEnd()) << type;
        EXPECT_EQ (run.log.statuses.getReference (run.log.statuses.size() - 1), "failed") << type;
        EXPECT_FALSE (run.log.statuses.contains ("success")) << type;
        EXPECT_TRUE (run.songExport->getFailure().startsWith (target.getFullPathName() + " could not be written")) << run.songExport->getFailure();
        EXPECT_TRUE (logLines.contains ("Export failed: " + run.songExport->getFailure())) << type;
        EXPECT_EQ (run.finished, 1) << type;
        EXPECT_FALSE (target.exists()) << type;
    }
}

// Destroying an export while it encodes a long video raises the cancel flag: the encode loop
// stops at the next block, the thread ends within the destructor's bound (no "did not stop" line)
// and no file is left.
TEST (SongExport, DestroyedMidEncodeStops)
{
    test::ScopedTestFolder folder;
    test::ScopedLogCapture logLines;
    const auto target = folder / "Long.mp4";
    ExportRun run (target);
    run.start ("video", makeSong ("Long", 240.0f, 64));   // 64 s of picture and sound

    ASSERT_TRUE (test::pumpMessagesUntil ("the export's progress past 70 %", [&] { return ! run.log.progress.empty() && run.log.progress.back() > 0.7f; }));
    run.songExport.reset();

    EXPECT_EQ (run.finished, 1);
    EXPECT_FALSE (logLines.contains ("did not stop"));
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    ASSERT_TRUE (test::pumpMessagesUntil ("the export's final status", [&] { return run.log.isFinal(); }));
    EXPECT_TRUE (run.log.statuses.contains ("cancelled"));
}
