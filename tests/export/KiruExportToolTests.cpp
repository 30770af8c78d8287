#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// kiru_export on song files that write_export_song.py makes from hand-made loop bytes; what it
// writes is read by mido, the wave module, soxi and ffprobe, not by the code that wrote it.
namespace
{
    const juce::String scripts = juce::String (SOLVANE_TESTS_DIR) + "/export/";

    bool haveTool (const char* name)
    {
        return test::runProcess ({ "/bin/sh", "-c", juce::String ("command -v ") + name }).exitCode == 0;
    }

    juce::File writeSong (const test::ScopedTestFolder& folder, const juce::String& name, const juce::String& tempo, int bars,
                          const juce::StringArray& notes)
    {
        const auto file = folder / name;
        juce::StringArray args { scripts + "write_export_song.py", file.getFullPathName(), tempo, juce::String (bars) };
        args.addArray (notes);
        const auto r = test::runPython (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return file;
    }

    test::ProcessResult exportSong (const juce::String& type, const juce::File& song, const juce::File& out, int repeat = 1)
    {
        return test::runProcess ({ KIRU_EXPORT_TOOL, "--type", type, "--song", song.getFullPathName(),
                                   "--out", out.getFullPathName(), "--repeat", juce::String (repeat) }, 300000);
    }

    juce::var read (const juce::String& kind, const juce::File& file)
    {
        const auto r = test::runPython ({ scripts + "read_export_files.py", kind, file.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return juce::JSON::parse (r.output);
    }

    juce::String notesText (const juce::var& notes)
    {
        juce::StringArray lines;
        for (const auto& n : *notes.getArray())
        {
            juce::StringArray fields;
            for (const auto& f : *n.getArray())
                fields.add (f.toString());
            lines.add (fields.joinIntoString (" "));
        }
        return lines.joinIntoString ("\n");
    }

    const juce::StringArray fourNotes { "Lead:0:0:72:100:480", "Chords:960:1:60:90:240", "Bass:0:2:36:80:100", "Drums:480:0:38:100:10" };
}

// Format 1 at 480, the four named tracks in order with their notes, Drums on channel 9 as mido
// counts, one tempo at 0 in the Lead track, every track ending at N x (P - 1); three repeats give
// three times the notes of one.
TEST (KiruExportTool, MidiFileAsMidoReadsIt)
{
    test::ScopedTestFolder folder;
    const auto song = writeSong (folder, "song.xml", "100", 1, fourNotes);

    struct Track { const char* name; const char* notes; };
    const Track once[] {
        { "Lead",   "0 note_on 0 72 100\n480 note_off 0 72 0" },
        { "Chords", "960 note_on 1 60 90\n1200 note_off 1 60 0" },
        { "Bass",   "0 note_on 2 36 80\n100 note_off 2 36 0" },
        { "Drums",  "480 note_on 9 38 100\n490 note_off 9 38 0" },
    };

    for (int repeat : { 1, 3 })
    {
        const auto out = folder / ("song" + juce::String (repeat) + ".mid");
        const auto tool = exportSong ("midi", song, out, repeat);
        ASSERT_EQ (tool.exitCode, 0) << tool.output;
        EXPECT_TRUE (tool.output.contains ("success"));

        const auto file = read ("midi", out);
        EXPECT_EQ (static_cast<int> (file["type"]), 1);
        EXPECT_EQ (static_cast<int> (file["ticksPerBeat"]), 480);
        const auto* tracks = file["tracks"].getArray();
        ASSERT_NE (tracks, nullptr);
        ASSERT_EQ (tracks->size(), 4);

        for (int t = 0; t < 4; ++t)
        {
            const auto& track = (*tracks)[t];
            EXPECT_EQ (track["name"].toString(), once[t].name);
            EXPECT_EQ (static_cast<int> (track["end"]), repeat * 1919) << once[t].name;
            EXPECT_EQ (track["notes"].getArray()->size(), 2 * repeat) << once[t].name;
            if (repeat == 1)
            {
                EXPECT_EQ (notesText (track["notes"]), once[t].notes);
            }
            // 60,000,000 / 100 = 600,000 us, once, in the Lead track only.
            EXPECT_EQ (track["tempos"].getArray()->size(), t == 0 ? 1 : 0) << once[t].name;
        }
        EXPECT_EQ (notesText ((*tracks)[0]["tempos"]), "0 600000");
    }
}

// 120 BPM, four bars: the tracks end at 7679, so g = 383950 and the tail rule keeps up to the
// first block start past g (384000) plus nine silent blocks: 386304 frames of 24-bit stereo at
// 48 kHz, the first frame zero; two exports are equal byte for byte.
TEST (KiruExportTool, WavFileAsSoxAndWaveReadIt)
{
    if (! haveTool ("soxi"))
        GTEST_SKIP() << "soxi is not installed";

    test::ScopedTestFolder folder;
    const auto song = writeSong (folder, "song.xml", "120", 4, { "Lead:0:0:72:100:240", "Drums:0:0:38:100:10" });
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    for (const auto& out : { first, second })
    {
        const auto tool = exportSong ("audio", song, out);
        ASSERT_EQ (tool.exitCode, 0) << tool.output;
    }

    struct Query { const char* option; const char* expected; };
    for (const auto& q : { Query { "-s", "386304" }, Query { "-b", "24" }, Query { "-r", "48000" }, Query { "-c", "2" } })
    {
        const auto soxi = test::runProcess ({ "soxi", q.option, first.getFullPathName() });
        EXPECT_EQ (soxi.output.trim(), q.expected) << q.option;
    }

    const auto wav = read ("wav", first);
    EXPECT_EQ (static_cast<int> (wav["frames"]), 386304);
    EXPECT_EQ (juce::JSON::toString (wav["first"], true), "[0, 0]");
    EXPECT_EQ (test::runProcess ({ "cmp", first.getFullPathName(), second.getFullPathName() }).exitCode, 0);
}

// One H.264 stream of the still picture (1562 x 1562, yuv420p, 24000/1001) and one AAC stream
// (48 kHz, stereo); pictures at multiples of 1001; the lengths within a frame; FFmpeg decodes
// the whole file without a word.
TEST (KiruExportTool, Mp4FileAsFfprobeReadsIt)
{
    if (! haveTool ("ffprobe") || ! haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg is not installed";

    test::ScopedTestFolder folder;
    const auto song = writeSong (folder, "song.xml", "240", 1, { "Lead:0:0:72:100:240" });
    const auto out = folder / "song.mp4";
    const auto tool = exportSong ("video", song, out);
    ASSERT_EQ (tool.exitCode, 0) << tool.output;

    const auto probe = read ("mp4", out);
    const auto* streams = probe["streams"].getArray();
    ASSERT_NE (streams, nullptr);
    ASSERT_EQ (streams->size(), 2);
    const auto& audio = (*streams)[0];
    const auto& video = (*streams)[1];
    EXPECT_EQ (audio["codec_type"].toString(), "audio");
    EXPECT_EQ (audio["codec_name"].toString(), "aac");
    EXPECT_EQ (audio["sample_rate"].toString(), "48000");
    EXPECT_EQ (static_cast<int> (audio["channels"]), 2);
    EXPECT_EQ (video["codec_name"].toString(), "h264");
    EXPECT_EQ (static_cast<int> (video["width"]), 1562);
    EXPECT_EQ (static_cast<int> (video["height"]), 1562);
    EXPECT_EQ (video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ (video["r_frame_rate"].toString(), "24000/1001");

    const auto* pts = probe["videoPts"].getArray();
    ASSERT_NE (pts, nullptr);
    ASSERT_GT (pts->size(), 2);
    EXPECT_EQ (video["time_base"].toString(), "1/24000");
    const int ticksPerFrame = 1001;
    for (int i = 0; i < pts->size(); ++i)
        EXPECT_EQ (static_cast<juce::int64> ((*pts)[i]) % ticksPerFrame, 0) << i;

    // Each picture is pushed after the audio block that reaches the previous one's time, so the
    // last picture starts within one frame of the end of the sound.
    const double lastPicture = static_cast<double> (static_cast<juce::int64> (pts->getLast())) / 24000.0;
    EXPECT_NEAR (lastPicture, audio["duration"].toString().getDoubleValue(), 1001.0 / 24000.0);

    const auto decode = test::runProcess ({ "ffmpeg", "-v", "error", "-i", out.getFullPathName(), "-f", "null", "-" });
    EXPECT_EQ (decode.exitCode, 0);
    EXPECT_EQ (decode.output.trim(), "");
}

// A loop is played from the looper's 4096 bytes of event memory (eight bytes a note): a loop that
// fills it exports whole, one byte more fails the export, with no file, rather than passing off a
// silent part as a success.
TEST (KiruExportTool, LoopsUpToTheEventMemoryExportWhole)
{
    struct Case { int notes; bool exported; };
    const Case cases[] { { 511, true }, { 512, true }, { 513, false } };

    for (const auto& c : cases)
    {
        test::ScopedTestFolder folder;
        juce::StringArray notes;
        for (int i = 0; i < c.notes; ++i)
            notes.add ("Lead:" + juce::String (3 * i) + ":0:" + juce::String (40 + i % 40) + ":100:2");
        const auto song = writeSong (folder, "dense.xml", "120", 1, notes);

        const auto mid = folder / "dense.mid";
        const auto tool = exportSong ("midi", song, mid);
        EXPECT_EQ (tool.exitCode, c.exported ? 0 : 1) << c.notes << ": " << tool.output;
        EXPECT_TRUE (tool.output.contains (c.exported ? "success" : "failed")) << tool.output;
        if (c.exported)
        {
            const auto file = read ("midi", mid);
            const auto& lead = (*file["tracks"].getArray())[0];
            int noteOns = 0;
            for (const auto& n : *lead["notes"].getArray())
                noteOns += n[1].toString() == "note_on" ? 1 : 0;
            EXPECT_EQ (noteOns, c.notes);
        }
        else
        {
            EXPECT_TRUE (tool.output.contains ("Lead loop holds 4104 bytes")) << tool.output;
            EXPECT_FALSE (mid.exists());
        }

        if (! haveTool ("soxi"))
            continue;
        const auto wav = folder / "dense.wav";
        const auto audio = exportSong ("audio", song, wav);
        EXPECT_EQ (audio.exitCode, c.exported ? 0 : 1) << c.notes << ": " << audio.output;
        if (c.exported)
        {
            // The bar at 120 BPM lasts 96000 frames and the tail follows; the Lead part sounds
            // (a loop the looper refused would leave the file silent).
            const auto frames = test::runProcess ({ "soxi", "-s", wav.getFullPathName() }).output.trim();
            EXPECT_GT (frames.getLargeIntValue(), 96000) << c.notes;
            const auto stat = test::runProcess ({ "/bin/sh", "-c", "sox \"" + wav.getFullPathName() + "\" -n stat 2>&1" });
            const auto peak = stat.output.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim().getDoubleValue();
            EXPECT_GT (peak, 0.01) << stat.output;
        }
        else
        {
            EXPECT_FALSE (wav.exists());
        }
        // Nothing but the song and what was exported, no temporary file.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), c.exported ? 3 : 1);
    }
}

// A file-size limit (SIGXFSZ ignored, so writes fail with an error) gives "failed", a non-zero
// exit and no file; an earlier file stays as it was.
TEST (KiruExportTool, FileSizeLimitFailsAndKeepsTheEarlierFile)
{
    for (const char* type : { "audio", "video" })
    {
        test::ScopedTestFolder folder;
        const auto song = writeSong (folder, "song.xml", "120", 4, { "Lead:0:0:72:100:240" });
        const auto out = folder / (juce::String ("limited.") + type);
        ASSERT_TRUE (out.replaceWithText ("earlier"));
        const auto command = "trap '' XFSZ; ulimit -f 64; exec \"" KIRU_EXPORT_TOOL "\" --type " + juce::String (type)
                           + " --song \"" + song.getFullPathName() + "\" --out \"" + out.getFullPathName() + "\"";
        const auto tool = test::runProcess ({ "/bin/sh", "-c", command }, 300000);
        EXPECT_NE (tool.exitCode, 0) << type << ": " << tool.output;
        EXPECT_TRUE (tool.output.contains ("failed")) << tool.output;
        EXPECT_EQ (out.loadFileAsString(), "earlier") << type;
        // The song and the earlier file, no temporary file beside them.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << type;
    }
}

// On a real file system with no room left: the MIDI and the WAV export fail with the reason in
// the program's words on stderr (the disk is full, the folder), exit 1, and keep the earlier file
// with nothing beside it.
TEST (KiruExportTool, AFullDiskSaysWhyAndKeepsTheEarlierFile)
{
    for (const char* type : { "midi", "audio" })
    {
        SCOPED_TRACE (type);
        test::ScopedTestFolder songs;
        const auto song = writeSong (songs, "song.xml", "120", 4, { "Lead:0:0:72:100:240" });
        test::SmallFileSystem disk (1024 * 1024);
        const auto out = disk / (juce::String ("song.") + type);
        ASSERT_TRUE (out.replaceWithText ("earlier"));

        disk.leaveRoom (0);
        const auto tool = exportSong (type, song, out);
        disk.makeRoom();

        const auto says = disk.isMounted() ? "the disk is full: no room is left in " + disk.get().getFullPathName() + " (No space left on device)"
                                           : "the file is larger than this system lets a program write in " + disk.get().getFullPathName();
        EXPECT_EQ (tool.exitCode, 1) << tool.output;
        EXPECT_TRUE (tool.output.contains ("kiru_export: The song \"Export fixture\" was not exported: " + says)) << tool.output;
        EXPECT_EQ (out.loadFileAsString(), "earlier");
        EXPECT_EQ (disk.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file beside it";
    }
}

// SIGTERM while the WAV is being written (its hidden temporary file is there): the export is
// cancelled, the tool prints the final status "cancelled" and exits with 1, and the earlier file
// stays as it was with no temporary file beside it.
TEST (KiruExportTool, SigtermCancelsAndKeepsTheEarlierFile)
{
    test::ScopedTestFolder folder;
    // 64 bars at 20 repeats: 43 minutes of audio, far longer than the wait below.
    const auto song = writeSong (folder, "song.xml", "120", 64, { "Lead:0:0:72:100:240" });
    const auto out = folder / "long.wav";
    ASSERT_TRUE (out.replaceWithText ("earlier"));

    const auto dir = folder.get().getFullPathName();
    const auto command = "\"" KIRU_EXPORT_TOOL "\" --type audio --repeat 20 --song \"" + song.getFullPathName()
                       + "\" --out \"" + out.getFullPathName() + "\" & pid=$!; "
                         "for i in $(seq 1200); do ls -A \"" + dir + "\" | grep -q '^\\.' && break; sleep 0.05; done; "
                         "ls -A \"" + dir + "\" | grep -q '^\\.' && echo 'temporary file seen'; "
                         "kill -TERM $pid; wait $pid; echo \"exit $?\"";
    const auto tool = test::runProcess ({ "/bin/sh", "-c", command }, 300000);
    ASSERT_TRUE (tool.output.contains ("temporary file seen")) << tool.output;
    EXPECT_TRUE (tool.output.contains ("cancelled")) << tool.output;
    EXPECT_TRUE (tool.output.contains ("exit 1")) << tool.output;
    EXPECT_EQ (out.loadFileAsString(), "earlier");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST (KiruExportTool, RefusesBadArguments)
{
    test::ScopedTestFolder folder;
    const auto song = writeSong (folder, "song.xml", "120", 1, {});
    const juce::StringArray bad[] {
        { KIRU_EXPORT_TOOL },
        { KIRU_EXPORT_TOOL, "--type", "flac", "--song", song.getFullPathName(), "--out", "x" },
        { KIRU_EXPORT_TOOL, "--type", "midi", "--song", song.getFullPathName(), "--out", "x", "--repeat", "0" },
        { KIRU_EXPORT_TOOL, "--type", "midi", "--song", song.getFullPathName(), "--out", "x", "--repeat", "100" },
        { KIRU_EXPORT_TOOL, "--type", "midi", "--song", song.getFullPathName(), "--out" },
        { KIRU_EXPORT_TOOL, "--type", "midi", "--song", song.getFullPathName(), "--out", "x", "--content", (folder / "none").getFullPathName() },
        { KIRU_EXPORT_TOOL, "--type", "midi", "--song", song.getFullPathName(), "--out", "x", "--library", song.getFullPathName() },
    };
    for (const auto& args : bad)
        EXPECT_EQ (test::runProcess (args).exitCode, 2) << args.joinIntoString (" ");

    // A song it cannot export: failed, exit 1, the reason on stderr and no file.
    const auto zero = writeSong (folder, "zero.xml", "0", 1, { "Lead:0:0:72:100:240" });
    const auto noSong = folder / "no.xml";
    ASSERT_TRUE (noSong.replaceWithText ("<Nothing/>"));
    const struct { juce::File input; const char* type; const char* says; } songs[] = {
        { zero, "midi", "was not exported: the song's tempo 0 is not above 0" },
        { noSong, "midi", "holds no song" },
        { song, "midi", "was not exported: nothing is recorded in any of its parts" },
        { song, "audio", "was not exported: nothing is recorded in any of its parts" },
    };
    for (const auto& c : songs)
    {
        const auto out = folder / (juce::String ("out.") + c.type);
        const auto tool = exportSong (c.type, c.input, out);
        EXPECT_EQ (tool.exitCode, 1) << c.input.getFileName() << ": " << tool.output;
        EXPECT_TRUE (tool.output.contains (c.says)) << tool.output;
        EXPECT_FALSE (out.exists()) << c.input.getFileName();
    }
}
