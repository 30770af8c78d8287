// kiru_render end to end: its errors, golden renders, and acoustic checks of the rendered WAV
// files with independent tools (numpy/scipy, aubiopitch, sox), MIDI fixtures written with mido.
#include "support/GoldenFiles.h"
#include "support/TestHelpers.h"

#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <map>

namespace
{
    // Both locations come from build definitions, so the test runs the kiru_render binary the
    // build names and the script next to the test sources, whatever the working directory is.
    const juce::File renderTool { SOLVANE_KIRU_RENDER };
    const juce::File analysis = juce::File (SOLVANE_TESTS_DIR).getChildFile ("engine/render_analysis.py");

    /** Writes a MIDI file with mido: `events` is Python, a list of mido messages for one track. */
    juce::File writeMidi (const juce::File& file, const juce::String& events, int ticksPerBeat = 480)
    {
        // The file's path reaches Python as sys.argv[1] and is not pasted into the code, so it
        // needs no quoting. Each event's time is a delta in ticks from the event before it: at 480
        // ticks per beat and MIDI's default of 120 bpm, 480 ticks last 0.5 s.
        const juce::String code =
            "import mido, sys\n"
            "mid = mido.MidiFile(ticks_per_beat=" + juce::String (ticksPerBeat) + ")\n"
            "track = mido.MidiTrack(); mid.tracks.append(track)\n"
            "M = mido.Message; T = mido.MetaMessage\n"
            "for e in [" + events + "]: track.append(e)\n"
            "mid.save(sys.argv[1])\n";
        const auto r = test::runPython ({ "-c", code, file.getFullPathName() });
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they cannot
        // stand in a function that returns one. After a failure the file is still handed back and
        // the test runs on.
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return file;
    }

    /** A preset file whose SynthPatch (and MixPatch, when given) start from the defaults. */
    juce::File writePreset (const juce::File& file, const std::map<juce::String, int>& synth, const std::map<juce::String, int>& mix = {})
    {
        juce::ValueTree preset ("PresetEntry");
        juce::ValueTree sound ("SoundPreset");
        preset.appendChild (sound, nullptr);

        auto addPatch = [&] (const char* type, EngineParameterTable table, const uint8_t* defaults, const std::map<juce::String, int>& changes)
        {
            juce::ValueTree patch (type);
            // Table and defaults are read with the same index, so entry i of the table must
            // describe byte i of the defaults. Reserved entries leave no property in the file.
            for (size_t i = 0; i < table.size(); ++i)
                if (! table[i].isReserved())
                    patch.setProperty (table[i].id, table[i].valueOf (defaults[i]), nullptr);
            // Changes come after the defaults because setProperty replaces a value that is already
            // there. They are written as given, without valueOf or a range check, which is how a
            // test can write an illegal value such as synthMode 6.
            for (const auto& [id, value] : changes)
                patch.setProperty (juce::Identifier (id), value, nullptr);
            sound.appendChild (patch, nullptr);
        };

        addPatch ("SynthPatch", EngineParameters::synthPatch, EnginePatchDefaults::synthPatch().data(), synth);
        // Without mix changes the preset has no MixPatch at all, rather than one full of defaults;
        // the SynthPatch above is written even when its map is empty.
        if (! mix.empty())
            addPatch ("MixPatch", EngineParameters::mixPatch, EnginePatchDefaults::mixPatch().data(), mix);

        EXPECT_TRUE (file.replaceWithText (preset.toXmlString()));
        return file;
    }

    test::ProcessResult render (juce::StringArray args)
    {
        // The list is taken by value, so the tool's path is inserted into a copy and the caller's
        // arguments stay as they were.
        args.insert (0, renderTool.getFullPathName());
        return test::runProcess (args, 120000);
    }

    double analyse (juce::StringArray args)
    {
        args.insert (0, analysis.getFullPathName());
        const auto r = test::runPython (args);
        // The exit code has to be checked here, because getDoubleValue turns text that is not a
        // number into 0. A script that failed would otherwise look like the 0.0 that the silence
        // check expects.
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return r.output.trim().getDoubleValue();
    }

    // The distance in hundredths of a semitone, positive when hz is above the reference: 442 Hz
    // against 440 Hz gives about 7.85, and 880 Hz gives 1200.
    double cents (double hz, double reference)     { return 1200.0 * std::log2 (hz / reference); }

    // A plain triangle-like tone from oscillator 1 alone: no oscillator 2, ring, noise or string,
    // a steady envelope and an open filter.
    std::map<juce::String, int> pureTone (int octave)
    {
        // Only the octave varies between callers, so two tones made here differ in nothing else.
        // Parameters not named keep their defaults, which writePreset fills in.
        return {
            { "synthMode", 1 }, { "octave", octave }, { "osc2Mix", 0 }, { "ringMod", 0 }, { "noiseMix", 0 },
            { "osc1Mix", 200 }, { "osc1Ramp2Start", 255 }, { "osc1Ramp2End", 255 }, { "osc1Ramp3Start", 0 }, { "osc1Ramp3End", 0 },
            { "ampEnvSustain", 255 }, { "ampEnvDecay", 10 }, { "wgMixBack", 0 }, { "wgMixForward", 0 },
            { "filterCutoff", 255 }, { "filterCutoffEnv", 0 }, { "filterCutoffKey", 0 }, { "filterResonance", 0 },
        };
    }

    struct RenderTest : ::testing::Test
    {
        // gtest builds a new fixture object for each test, so each test has its own folder member
        // to write its MIDI, preset and WAV files into.
        test::ScopedTestFolder folder;
    };

    TEST_F (RenderTest, ErrorsAreOneLineAndNonZero)
    {
        const auto midi = writeMidi (folder / "ok.mid", "M('note_on', note=60, velocity=100, time=0), M('note_off', note=60, time=480)");
        // 30,000 s at 120 bpm: within the tool's time limit, beyond the 4 GiB a WAV file's sizes hold.
        const auto tooLong = writeMidi (folder / "long.mid", "M('note_on', note=60, velocity=100, time=0), M('note_off', note=60, time=28800000)");
        const auto noNotes = writeMidi (folder / "quiet.mid", "M('control_change', control=7, value=100, time=480)");
        (folder / "bad.mid").replaceWithText ("MThd but not really");
        (folder / "bad.veltpreset").replaceWithText ("<SoundPreset><SynthPatch");
        (folder / "empty.veltpreset").replaceWithText ("<SoundPreset name=\"x\"/>");
        // This file is wrong in two ways when it is used with part 3: its value is out of range
        // and it holds a SynthPatch. The kit case below expects the message about the melodic
        // part, so it also fixes which complaint comes first.
        writePreset (folder / "range.veltpreset", { { "synthMode", 6 } });
        const auto out = (folder / "out.wav").getFullPathName();
        const auto in = midi.getFullPathName();

        // Each case breaks one thing and names a piece of text the message must contain. The two
        // folder cases differ on purpose: --content gets a path that does not exist, --library
        // gets an existing file.
        const struct { const char* name; juce::StringArray args; const char* message; } cases[] = {
            { "no arguments", {}, "usage" },
            { "no output", { "--midi", in }, "usage" },
            { "missing value", { "--midi", in, "--out" }, "missing value" },
            { "unknown argument", { "--midi", in, "--out", out, "--loud", "1" }, "unknown argument" },
            { "missing MIDI", { "--midi", (folder / "none.mid").getFullPathName(), "--out", out }, "cannot read MIDI" },
            { "malformed MIDI", { "--midi", (folder / "bad.mid").getFullPathName(), "--out", out }, "malformed" },
            { "bad part", { "--midi", in, "--out", out, "--part", "4" }, "--part" },
            { "bad tail", { "--midi", in, "--out", out, "--tail", "-1" }, "--tail" },
            { "missing preset", { "--midi", in, "--out", out, "--preset", (folder / "none.veltpreset").getFullPathName() }, "cannot read preset" },
            { "preset not XML", { "--midi", in, "--out", out, "--preset", (folder / "bad.veltpreset").getFullPathName() }, "not XML" },
            { "preset without patch", { "--midi", in, "--out", out, "--preset", (folder / "empty.veltpreset").getFullPathName() }, "no SynthPatch" },
            { "preset out of range", { "--midi", in, "--out", out, "--preset", (folder / "range.veltpreset").getFullPathName() }, "synthMode is out of range" },
            { "synth preset on the kit", { "--midi", in, "--out", out, "--part", "3", "--preset", (folder / "range.veltpreset").getFullPathName() }, "melodic part" },
            { "unwritable output", { "--midi", in, "--out", (folder / "no/such/dir/out.wav").getFullPathName() }, "cannot write" },
            { "longer than a WAV file", { "--midi", tooLong.getFullPathName(), "--out", out }, "longer than a WAV file holds" },
            { "MIDI without a note", { "--midi", noNotes.getFullPathName(), "--out", out }, "holds no notes" },
            { "content not a folder", { "--midi", in, "--out", out, "--content", (folder / "none").getFullPathName() }, "no folder" },
            { "library not a folder", { "--midi", in, "--out", out, "--library", in }, "no folder" },
        };

        for (const auto& c : cases)
        {
            const auto r = render (c.args);
            EXPECT_NE (r.exitCode, 0) << c.name;
            // Debug builds of JUCE print their version first; the tool's own output is one line.
            juce::StringArray lines;
            // Trimming first keeps the newline at the end of the output from counting as a line of
            // its own.
            lines.addLines (r.output.trim());
            // This matches the whole line, version included. With another JUCE version the banner
            // of a debug build would stay in the list and each case would fail on the line count.
            lines.removeString ("JUCE v7.0.5");
            EXPECT_EQ (lines.size(), 1) << c.name << ": " << r.output;
            // If the tool printed nothing, lines[0] is still allowed: StringArray returns an empty
            // string for an index out of range, so the check fails instead of crashing.
            EXPECT_TRUE (lines[0].startsWith ("kiru_render: ") && lines[0].contains (c.message)) << c.name << ": " << r.output;
        }

        // The same MIDI file and output path now succeed, which shows that the failures above came
        // from the fault in each case and not from the shared arguments. The note ends at tick
        // 480, which is 0.5 s, and the tail adds 0.5 s, hence 1.000 s.
        const auto ok = render ({ "--midi", in, "--out", out, "--tail", "0.5" });
        EXPECT_EQ (ok.exitCode, 0) << ok.output;
        EXPECT_TRUE (ok.output.contains ("rendered 1.000 s")) << ok.output;
    }

    TEST_F (RenderTest, GoldenRenderIsBitExact)
    {
        // Every melodic part, a chord that steals, bend, a controller, hold, and the drum channel.
        const auto midi = writeMidi (folder / "golden.mid",
            "T('set_tempo', tempo=500000, time=0),"
            "M('note_on', channel=0, note=60, velocity=100, time=0), M('note_on', channel=0, note=64, velocity=90, time=0),"
            "M('note_on', channel=1, note=48, velocity=80, time=120), M('note_on', channel=1, note=55, velocity=80, time=0),"
            "M('note_on', channel=2, note=36, velocity=110, time=120),"
            "M('control_change', channel=0, control=1, value=90, time=60), M('pitchwheel', channel=0, pitch=4000, time=60),"
            "M('control_change', channel=1, control=64, value=127, time=0),"
            "M('note_off', channel=1, note=48, time=120), M('note_off', channel=1, note=55, time=0),"
            "M('note_on', channel=9, note=36, velocity=100, time=0),"
            "M('note_on', channel=2, note=43, velocity=70, time=120), M('note_off', channel=2, note=43, time=120),"
            "M('note_off', channel=0, note=60, time=0), M('note_off', channel=0, note=64, time=0),"
            "M('control_change', channel=1, control=64, value=0, time=240), M('note_off', channel=2, note=36, time=0)");

        const auto out = folder / "golden.wav";
        // No preset is given, so the default patches sound. The events end at tick 960, which is 1
        // s at 500000 microseconds per beat. Channel 1 lifts its keys at tick 480 with controller
        // 64 down since tick 360, and that controller goes back to 0 only at tick 960.
        const auto r = render ({ "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--tail", "0.5" });
        // Stops here on failure, so that a missing or half-written file is never compared with the
        // golden one.
        ASSERT_EQ (r.exitCode, 0) << r.output;

        EXPECT_TRUE (test::fileMatchesGolden ("engine/default-patches.wav", out));
    }

    /** A preset whose KitPatch holds only the given instrument children. */
    juce::File writeKitPreset (const juce::File& file, std::initializer_list<std::pair<const char*, std::map<juce::String, int>>> children)
    {
        // Unlike writePreset this fills in no defaults: a child carries just the properties it is
        // given, and the tool has to settle the rest. Which instrument a child means is told by
        // its index property, not by its place in the list.
        juce::ValueTree preset ("PresetEntry");
        juce::ValueTree sound ("SoundPreset");
        juce::ValueTree kit ("KitPatch");
        preset.appendChild (sound, nullptr);
        sound.appendChild (kit, nullptr);
        for (const auto& [type, properties] : children)
        {
            juce::ValueTree child (type);
            for (const auto& [id, value] : properties)
                child.setProperty (juce::Identifier (id), value, nullptr);
            kit.appendChild (child, nullptr);
        }
        EXPECT_TRUE (file.replaceWithText (preset.toXmlString()));
        return file;
    }

    TEST_F (RenderTest, KitPresetGoldenRender)
    {
        // Drum 0 moved to note 60 and bent hard, a bright high cymbal, a shaker that follows the
        // controller alone; every instrument struck on channel 10, then shaken and released.
        const auto preset = writeKitPreset (folder / "kit.veltpreset", {
            { "DrumPatch", { { "index", 0 }, { "midiNote", 60 }, { "bendDepth", 127 }, { "decayHold", 60 }, { "level", 240 }, { "note", 31 } } },
            { "CymbalPatch", { { "index", 1 }, { "pitch", 255 }, { "color", 255 }, { "level", 200 } } },
            { "ShakerPatch", { { "index", 0 }, { "shakerMode", 1 }, { "shakeResponse", 255 }, { "level", 200 } } },
        });
        // The deltas add up to 1200 ticks, 1.25 s at this tempo. The last event strikes note 36,
        // which the preset has taken away from drum 0, and the render further down plays that note
        // by itself.
        const auto midi = writeMidi (folder / "kit.mid",
            "T('set_tempo', tempo=500000, time=0),"
            "M('note_on', channel=9, note=60, velocity=120, time=0), M('note_on', channel=9, note=42, velocity=90, time=120),"
            "M('note_on', channel=9, note=38, velocity=110, time=120), M('note_on', channel=9, note=49, velocity=127, time=120),"
            "M('note_on', channel=9, note=39, velocity=100, time=120), M('note_on', channel=9, note=43, velocity=80, time=60),"
            "M('note_on', channel=9, note=45, velocity=80, time=60), M('note_on', channel=9, note=51, velocity=100, time=120),"
            "M('control_change', channel=9, control=2, value=100, time=120), M('control_change', channel=9, control=2, value=0, time=240),"
            "M('note_on', channel=9, note=70, velocity=127, time=0), M('note_off', channel=9, note=49, time=120),"
            "M('note_off', channel=9, note=51, time=0), M('note_on', channel=9, note=36, velocity=127, time=0)");

        const auto out = folder / "kit.wav";
        // Part 3 is the kit. A KitPatch needs it here just as the synth presets elsewhere in these
        // tests need a melodic part.
        const auto r = render ({ "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                 "--preset", preset.getFullPathName(), "--part", "3", "--tail", "1" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (test::fileMatchesGolden ("engine/kit-preset.wav", out));

        // Note 36 no longer plays drum 0, and nothing else listens to it.
        const auto alone = writeMidi (folder / "36.mid", "M('note_on', channel=9, note=36, velocity=127, time=0)");
        const auto silent = folder / "36.wav";
        ASSERT_EQ (render ({ "--midi", alone.getFullPathName(), "--out", silent.getFullPathName(),
                             "--preset", preset.getFullPathName(), "--part", "3", "--tail", "0.5" }).exitCode, 0);
        // Exactly 0.0 and no tolerance: a note that no instrument listens to must leave pure
        // silence, not a faint residue.
        EXPECT_EQ (analyse ({ "level", silent.getFullPathName() }), 0.0);

        // The range check has to cover the kit's children too, and its message must name the type
        // of the child at fault. The output path of the silent render is reused, as this run is
        // expected to fail.
        writeKitPreset (folder / "loud.veltpreset", { { "DrumPatch", { { "index", 1 }, { "snapColor", 9 } } } });
        const auto bad = render ({ "--midi", alone.getFullPathName(), "--out", silent.getFullPathName(),
                                   "--preset", (folder / "loud.veltpreset").getFullPathName(), "--part", "3" });
        EXPECT_NE (bad.exitCode, 0);
        EXPECT_TRUE (bad.output.contains ("DrumPatch is out of range")) << bad.output;
    }

    TEST_F (RenderTest, OscillatorOnePlaysTheNotesFrequency)
    {
        // bend is the unsigned 14-bit wheel value with its centre at 8192. Octave 1 plays note 69
        // at its written 440 Hz and octave 0 halves that. The last factor lowers the expected
        // 493.88 Hz by about 0.02 cents.
        const struct { int octave; int bend; double hz; } cases[] = {
            { 1, 8192, 440.0 },
            { 0, 8192, 220.0 },
            { 1, 16383, 493.88 * 1.122447 / 1.122462 },     // the table's interpolation, a hair under 2 semitones
        };

        for (const auto& c : cases)
        {
            // mido counts the wheel from -8192 to 8191, hence the subtraction: 8192 becomes 0 and
            // 16383 becomes 8191. The bend stands before the note at the same tick, so the pitch
            // is steady from the first sample. 1920 ticks give a tone of 2 s.
            const auto midi = writeMidi (folder / "tone.mid",
                "M('pitchwheel', channel=0, pitch=" + juce::String (c.bend - 8192) + ", time=0),"
                "M('note_on', channel=0, note=69, velocity=100, time=0), M('note_off', channel=0, note=69, time=1920)");
            const auto preset = writePreset (folder / "tone.veltpreset", pureTone (c.octave));
            const auto out = folder / "tone.wav";
            const auto r = render ({ "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                     "--preset", preset.getFullPathName(), "--tail", "0" });
            ASSERT_EQ (r.exitCode, 0) << r.output;

            // Two separate estimates must agree with the expected pitch. One cent at 440 Hz is
            // about 0.25 Hz, and aubiopitch is given twice that room.
            const double peak = analyse ({ "peak", out.getFullPathName() });
            EXPECT_NEAR (cents (peak, c.hz), 0.0, 1.0) << c.octave << " " << c.bend << ": " << peak << " Hz";
            const double pitch = analyse ({ "aubio", out.getFullPathName() });
            EXPECT_NEAR (cents (pitch, c.hz), 0.0, 2.0) << c.octave << " " << c.bend << ": aubiopitch " << pitch << " Hz";
        }
    }

    // The key is down for 10 ticks, about 10.4 ms, which is shorter than the smallest delay
    // tested, 30 ms.
    TEST_F (RenderTest, EchoesComeAfterTheDelayTime)
    {
        // The last two cases share time 72 and differ only in sync, so 125.333 ms in place of 304
        // ms shows that a sync value overrides the time.
        const struct { const char* name; int time; int sync; double ms; } cases[] = {
            { "time 0", 0, 0, 30.0 },
            { "time 72", 72, 0, 304.0 },
            { "sync 3 at 120 bpm", 72, 3, 125.333 },
        };

        // A short tone, with and without the delay return; their difference is the echo alone.
        const auto midi = writeMidi (folder / "echo.mid",
            "T('set_tempo', tempo=500000, time=0),"
            "M('note_on', channel=0, note=72, velocity=127, time=0), M('note_off', channel=0, note=72, time=10)");

        for (const auto& c : cases)
        {
            // The two renders of a case may differ in delayLevel and nothing else, or their
            // difference would hold more than the echo. Both write the same preset file, which
            // works because each render has finished before the next call overwrites it.
            auto renderWith = [&] (int delayLevel, const char* name)
            {
                // Feedback 0 keeps later repeats out of the difference, and the reverb is turned
                // down in both the synth and the mix patch.
                const auto preset = writePreset (folder / "echo.veltpreset",
                    { { "ampEnvDecay", 12 }, { "ampEnvRelease", 10 }, { "wgMixBack", 0 }, { "filterCutoff", 255 }, { "reverbLevel", 0 } },
                    { { "delayPatch_time", c.time }, { "delayPatch_tempoSync", c.sync }, { "delayLevel", delayLevel },
                      { "delayPatch_feedback", 0 }, { "reverbLevel", 0 }, { "partMixes0_fxA", 0 }, { "partMixes0_fxB", 255 } });
                const auto out = folder / name;
                const auto r = render ({ "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                         "--preset", preset.getFullPathName(), "--tail", "1" });
                EXPECT_EQ (r.exitCode, 0) << r.output;
                return out.getFullPathName();
            };

            const auto dry = renderWith (0, "dry.wav");
            const auto wet = renderWith (255, "wet.wav");
            EXPECT_NEAR (analyse ({ "echo", dry, wet }), c.ms, 0.1) << c.name;
        }
    }

    TEST_F (RenderTest, FullLoadDoesNotClip)
    {
        // Every voice of the three melodic parts busy, loud, with the largest sends.
        juce::String events = "T('set_tempo', tempo=500000, time=0)";
        // Each pass adds 6 + 6 + 1 notes, and only the first of them has a delta, so the 13 start
        // together at ticks 480, 960, 1440 and 1920. The notes rise by a semitone per pass, from
        // 36 to 71 up to 39 to 74, and none is released.
        for (int bar = 0; bar < 4; ++bar)
            for (int channel : { 0, 1, 2 })
                for (int n = 0; n < (channel == 2 ? 1 : 6); ++n)
                    events << ", M('note_on', channel=" << channel << ", note=" << (36 + 7 * n + bar) << ", velocity=127, time=" << (n == 0 && channel == 0 ? 480 : 0) << ")";
        const auto midi = writeMidi (folder / "load.mid", events);
        const auto preset = writePreset (folder / "load.veltpreset", { { "osc1Mix", 255 }, { "osc2Mix", 255 }, { "ringMod", 255 }, { "noiseMix", 255 } },
            { { "partMixes0_level", 255 }, { "partMixes1_level", 255 }, { "partMixes2_level", 255 }, { "drumsLevel", 255 },
              { "delayPatch_feedback", 255 }, { "delayLevel", 255 }, { "reverbLevel", 255 }, { "reverbPatch_time", 255 } });
        const auto out = folder / "load.wav";
        const auto r = render ({ "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--preset", preset.getFullPathName(), "--tail", "2" });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        // The report from sox is there to explain a failure; the verdict comes from the level
        // measured below. The run still needs sox to be installed, as the next line stops the test
        // without it.
        const auto stats = test::runProcess ({ "sox", out.getFullPathName(), "-n", "stats" });
        ASSERT_EQ (stats.exitCode, 0) << stats.output;
        juce::StringArray lines;
        lines.addLines (stats.output);
        for (const auto& line : lines)
            if (line.startsWith ("Pk lev dB") || line.startsWith ("Max level") || line.startsWith ("Min level"))
                SCOPED_TRACE (line.toStdString());
        // 32767 / 32768 is the largest positive 16-bit sample scaled to 1, so a level that reaches
        // it counts as clipped.
        EXPECT_LT (analyse ({ "level", out.getFullPathName() }), 32767.0 / 32768.0) << stats.output;
        // The lower bound keeps a silent or nearly silent render from passing as one that does not
        // clip.
        EXPECT_GT (analyse ({ "level", out.getFullPathName() }), 0.1) << stats.output;
    }
}
