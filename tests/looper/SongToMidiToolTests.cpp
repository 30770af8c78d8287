/*
 * Runs the song-to-MIDI command line tool as a separate process and judges it by its exit code and
 * the file it leaves. The first test builds a song tree, saves it as XML, converts it with two
 * passes, then has a Python script print the MIDI file as JSON for comparison. The second gives
 * the tool text that is not XML and expects an error and no output file.
 */
#include "looper/SongFixture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace looptest;

namespace
{
    // Turns the JSON list of events into one line per event, so that [0, "note_on", 0, 72, 100]
    // reads "0 note_on 0 72 100". Both levels must be arrays: getArray() gives a null pointer for
    // anything else.
    juce::String eventsText (const juce::var& events)
    {
        juce::StringArray lines;
        for (const auto& e : *events.getArray())
        {
            juce::StringArray fields;
            for (const auto& field : *e.getArray())
                fields.add (field.toString());
            lines.add (fields.joinIntoString (" "));
        }
        return lines.joinIntoString ("\n");
    }
}

// The tool's file, read by mido rather than by JUCE: format, resolution, track names, notes
// with their ticks and channels, and the end of every track at N x (P - 1).
TEST (SongToMidiTool, MidoReadsTheFourTracksOfASong)
{
    test::ScopedTestFolder folder;

    juce::ValueTree song ("SongEntry");
    song.setProperty ("name", "Four parts", nullptr);
    // The parts are added in the reverse of the expected track order, so the order in the MIDI
    // file cannot simply be copied from the song.
    song.appendChild (makePart ("Drums", LoopBuilder().note (480, 0, 38, 100, 0, 10).bytes, 1), nullptr);
    song.appendChild (makePart ("Bass", LoopBuilder().note (1920, 2, 36, 100, 0, 100).bytes, 2), nullptr);
    song.appendChild (makePart ("Chords", LoopBuilder().note (960, 1, 60, 100, 0, 240).bytes, 1), nullptr);
    song.appendChild (makePart ("Lead", LoopBuilder().note (0, 0, 72, 100, 0, 480).bytes, 1), nullptr);

    const auto songFile = folder / "Four parts.veltsong";
    const auto midiFile = folder / "Four parts.mid";
    ASSERT_TRUE (songFile.replaceWithText (song.toXmlString()));

    // The last argument is the number of passes.
    const auto tool = test::runProcess ({ SONG_TO_MIDI_TOOL, songFile.getFullPathName(), midiFile.getFullPathName(), "2" });
    ASSERT_EQ (tool.exitCode, 0) << tool.output;

    const auto read = test::runPython ({ juce::String (SOLVANE_TESTS_DIR) + "/looper/read_midi_file.py",
                                         midiFile.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto file = juce::JSON::parse (read.output);

    EXPECT_EQ (static_cast<int> (file["type"]), 1);
    // At 480 ticks a beat, a bar of four beats is the 1920 ticks that the expected times count in.
    EXPECT_EQ (static_cast<int> (file["ticksPerBeat"]), 480);
    const auto* tracks = file["tracks"].getArray();
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (tracks->size(), 4);

    // Two bars a pass (the Bass loop's), P = 3840; two passes, the second from 3840 on.
    struct Track { const char* name; const char* events; };
    // The one-bar loops sound once per two-bar pass: Chords comes at 960 and 960 + 3840 = 4800.
    // Drums is written on channel 0 and must come back on 9.
    const Track expected[] {
        { "Lead",   "0 note_on 0 72 100\n480 note_off 0 72 0\n3840 note_on 0 72 100\n4320 note_off 0 72 0" },
        { "Chords", "960 note_on 1 60 100\n1200 note_off 1 60 0\n4800 note_on 1 60 100\n5040 note_off 1 60 0" },
        { "Bass",   "1920 note_on 2 36 100\n2020 note_off 2 36 0\n5760 note_on 2 36 100\n5860 note_off 2 36 0" },
        { "Drums",  "480 note_on 9 38 100\n490 note_off 9 38 0\n4320 note_on 9 38 100\n4330 note_off 9 38 0" },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& track = (*tracks)[i];
        EXPECT_EQ (track["name"].toString(), expected[i].name);
        EXPECT_EQ (eventsText (track["events"]), expected[i].events) << expected[i].name;
        // Each track ends at 7678, even where its last note is long over, as with Lead at 4320.
        EXPECT_EQ (static_cast<int> (track["end"]), 2 * 3839) << expected[i].name;
        EXPECT_EQ (static_cast<int> (track["afterEnd"]), 0) << expected[i].name;
    }
}

TEST (SongToMidiTool, RefusesAFileThatIsNoSong)
{
    test::ScopedTestFolder folder;
    const auto notXml = folder / "broken.veltsong";
    ASSERT_TRUE (notXml.replaceWithText ("not a song"));

    const auto tool = test::runProcess ({ SONG_TO_MIDI_TOOL, notXml.getFullPathName(), (folder / "out.mid").getFullPathName() });
    EXPECT_NE (tool.exitCode, 0);
    // The exit code alone is not enough: a refused song must not leave a MIDI file behind either.
    EXPECT_FALSE ((folder / "out.mid").exists());
}
