// The command-line tools over the whole factory content, unpacked where these tests put it (not
// where the program would, so only the folders given on the command line can be found): every
// preset played by kiru_render, every part of every song exported alone by kiru_export, and every
// song's MIDI file; levels read by sox, MIDI files by mido.

#include "FactoryBundle.h"

#include "support/TestHelpers.h"

#include "library/SongEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace
{
    /** The files of a folder of the bundle ("Presets/", "Songs/"), from the tool's list of what
        it wrote (read with the standard library alone: the tests are made before the program's
        classes are set up). */
    std::vector<std::string> bundleFiles (const std::string& folder, const std::string& extension)
    {
        std::vector<std::string> paths;
        std::ifstream entries (SOLVANE_FACTORY_ENTRIES);
        for (std::string line; std::getline (entries, line);)
        {
            const auto path = line.substr (line.find (' ') + 1);
            if (path.rfind (folder, 0) == 0 && path.size() > extension.size()
                && path.compare (path.size() - extension.size(), extension.size(), extension) == 0)
                paths.push_back (path);
        }
        return paths;
    }

    std::string nameOf (const std::string& path)
    {
        auto name = path.substr (path.rfind ('/') + 1);
        name = name.substr (0, name.find ('_'));
        name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }), name.end());
        return name;
    }

    std::string fileTestName (const ::testing::TestParamInfo<std::string>& param)
    {
        return nameOf (param.param);
    }

    test::ProcessResult run (const char* tool, juce::StringArray args)
    {
        args.insert (0, tool);
        return test::runProcess (args, 240000);
    }

    /** sox's RMS amplitude of a WAV file (of both channels together). */
    double rmsOf (const juce::File& wav)
    {
        const auto stat = test::runProcess ({ "/bin/sh", "-c", "sox \"" + wav.getFullPathName() + "\" -n stat 2>&1" });
        EXPECT_TRUE (stat.output.contains ("RMS     amplitude:")) << stat.output;
        return stat.output.fromFirstOccurrenceOf ("RMS     amplitude:", false, false).trim().getDoubleValue();
    }

    // What counts as sounding: -40 dBFS over the whole file. The quietest factory part, played
    // alone, measures about 0.04 (-27 dBFS); a part that plays nothing measures 0, since no other
    // part plays into the reverb either.
    constexpr double soundingRms = 0.01;

    const juce::String contentFolder()   { return factorytest::content().getFullPathName(); }

    const char* const partNames[] = { "Lead", "Chords", "Bass", "Drums" };
    const KiruMode::ModeId parts[] = { KiruMode::Lead, KiruMode::Chords, KiruMode::Bass, KiruMode::Drums };

    std::string songPartTestName (const ::testing::TestParamInfo<std::tuple<std::string, int>>& param)
    {
        return nameOf (std::get<0> (param.param)) + partNames[std::get<1> (param.param)];
    }
}

//==================================================================================================
namespace
{
    /** A preset file of the bundle: "Presets/<part folder>/<name>_<uuid>.veltpreset". */
    class FactoryPresetRender : public ::testing::TestWithParam<std::string>
    {
    protected:
        test::ScopedTestFolder folder;
    };

    /** The kiru_render part of a preset by its folder, and a phrase for it in mido's messages:
        held notes and short ones, for the drums a beat across the kit. */
    std::pair<int, juce::String> partAndPhrase (const std::string& path)
    {
        const auto notes = [] (std::initializer_list<int> list, int ticks)
        {
            juce::StringArray events;
            for (auto n : list)
                events.add ("M('note_on', note=" + juce::String (n) + ", velocity=100, time=0), M('note_off', note="
                            + juce::String (n) + ", time=" + juce::String (ticks) + ")");
            return events.joinIntoString (", ");
        };
        if (path.find ("/Drum/") != std::string::npos)   return { 3, notes ({ 36, 42, 38, 42, 36, 45, 43, 49, 51, 70, 39 }, 240) };
        if (path.find ("/Bass/") != std::string::npos)   return { 2, notes ({ 36, 43, 40, 36 }, 480) };
        if (path.find ("/Chord/") != std::string::npos)  return { 1, notes ({ 60, 64, 67, 57 }, 480) };
        return { 0, notes ({ 72, 74, 76, 79 }, 480) };
    }
}

TEST_P (FactoryPresetRender, ThePresetSoundsThroughKiruRender)
{
    const auto [part, phrase] = partAndPhrase (GetParam());
    const auto midi = folder / "phrase.mid";
    const auto written = test::runPython ({ "-c", "import mido, sys\n"
                                                  "mid = mido.MidiFile(ticks_per_beat=480); track = mido.MidiTrack(); mid.tracks.append(track)\n"
                                                  "M = mido.Message\n"
                                                  "for e in [" + phrase + "]: track.append(e)\n"
                                                  "mid.save(sys.argv[1])\n",
                                            midi.getFullPathName() });
    ASSERT_EQ (written.exitCode, 0) << written.output;

    const auto wav = folder / "preset.wav";
    const auto rendered = run (KIRU_RENDER_TOOL, { "--midi", midi.getFullPathName(), "--out", wav.getFullPathName(), "--part", juce::String (part),
                                                   "--preset", factorytest::content().getChildFile (GetParam()).getFullPathName(),
                                                   "--content", contentFolder(), "--tail", "1" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
    EXPECT_GT (rmsOf (wav), soundingRms);
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryPreset, FactoryPresetRender, ::testing::ValuesIn (bundleFiles ("Presets/", ".veltpreset")), fileTestName);

//==================================================================================================
namespace
{
    /** A song file of the bundle and one of its parts. */
    class FactorySongPart : public ::testing::TestWithParam<std::tuple<std::string, int>>
    {
    protected:
        test::ScopedTestFolder folder;
    };
}

TEST_P (FactorySongPart, ThePartSoundsAloneInKiruExportsWav)
{
    const auto part = parts[std::get<1> (GetParam())];
    SongEntry song;
    ASSERT_TRUE (song.load (factorytest::content().getChildFile (std::get<0> (GetParam()))).wasOk());
    if (song.getMode (part).getLoopData()["eventData"].toString().isEmpty())
        GTEST_SKIP() << "the song records nothing in this part";

    // Every other part's loop cleared: what is left to hear is this part's preset alone.
    for (auto other : parts)
        if (other != part)
            song.getMode (other).getLoopData().setProperty ("eventData", "", nullptr);
    const auto file = folder / "one part.veltsong";
    ASSERT_TRUE (song.save (file).wasOk());

    const auto wav = folder / "one part.wav";
    const auto exported = run (KIRU_EXPORT_TOOL, { "--type", "audio", "--song", file.getFullPathName(), "--out", wav.getFullPathName(),
                                                   "--content", contentFolder() });
    ASSERT_EQ (exported.exitCode, 0) << exported.output;
    EXPECT_GT (rmsOf (wav), soundingRms) << song.getPresetRef (part).getName();
}

INSTANTIATE_TEST_SUITE_P (EveryFactorySong, FactorySongPart,
                          ::testing::Combine (::testing::ValuesIn (bundleFiles ("Songs/", ".veltsong")), ::testing::Range (0, 4)), songPartTestName);

//==================================================================================================
namespace
{
    class FactorySongMidi : public ::testing::TestWithParam<std::string>
    {
    protected:
        test::ScopedTestFolder folder;
    };
}

TEST_P (FactorySongMidi, EachPartPlaysOnAChannelOfItsOwn)
{
    const auto midi = folder / "song.mid";
    const auto exported = run (KIRU_EXPORT_TOOL, { "--type", "midi", "--song", factorytest::content().getChildFile (GetParam()).getFullPathName(),
                                                   "--out", midi.getFullPathName(), "--content", contentFolder() });
    ASSERT_EQ (exported.exitCode, 0) << exported.output;

    const auto read = test::runPython ({ SOLVANE_EXPORT_SCRIPTS_DIR "/read_export_files.py", "midi", midi.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto parsed = juce::JSON::parse (read.output);

    // As a DAW imports it: every track with notes plays on one channel, and no two tracks on the
    // same one; the drums (every factory song has them) on the tenth.
    std::set<int> channels;
    int tracksWithNotes = 0;
    for (const auto& track : *parsed["tracks"].getArray())
    {
        std::set<int> ofTrack;
        for (const auto& event : *track["notes"].getArray())
            ofTrack.insert ((int) event[2]);
        if (ofTrack.empty())
            continue;
        ++tracksWithNotes;
        EXPECT_EQ (ofTrack.size(), 1u) << track["name"].toString();
        channels.insert (ofTrack.begin(), ofTrack.end());
    }
    EXPECT_GE (tracksWithNotes, 3);
    EXPECT_EQ (channels.count (9), 1u);
    EXPECT_EQ ((int) channels.size(), tracksWithNotes) << read.output.substring (0, 600);
}

INSTANTIATE_TEST_SUITE_P (EveryFactorySong, FactorySongMidi, ::testing::ValuesIn (bundleFiles ("Songs/", ".veltsong")), fileTestName);

//==================================================================================================
TEST (FactoryTools, AnswerHelpAndRefuseWhatTheyCannotPlay)
{
    const test::ScopedTestFolder folder;
    const auto noNotes = folder / "no notes.mid";
    ASSERT_EQ (test::runPython ({ "-c", "import mido, sys\n"
                                        "mid = mido.MidiFile(); track = mido.MidiTrack(); mid.tracks.append(track)\n"
                                        "track.append(mido.Message('control_change', control=7, value=100, time=480))\n"
                                        "mid.save(sys.argv[1])\n",
                                  noNotes.getFullPathName() }).exitCode, 0);

    // A folder of content without the sample pools: the presets are there, their samples are not.
    const auto withoutPools = folder / "without pools";
    ASSERT_TRUE (factorytest::content().getChildFile ("Presets").copyDirectoryTo (withoutPools.getChildFile ("Presets")));
    const auto templateSong = bundleFiles ("Songs/", ".defaultsong");
    ASSERT_EQ (templateSong.size(), 1u);
    const auto emptySong = factorytest::content().getChildFile (templateSong.front()).getFullPathName();
    const auto glassGarden = factorytest::content().getChildFile ("Songs").findChildFiles (juce::File::findFiles, false, "Glass Garden_*.veltsong");
    ASSERT_EQ (glassGarden.size(), 1);
    const auto strings = factorytest::content().getChildFile ("Presets/Chord").findChildFiles (juce::File::findFiles, false, "Velvet Strings_*");
    ASSERT_EQ (strings.size(), 1);
    const auto out = (folder / "out").getFullPathName();
    const auto phrase = folder / "phrase.mid";
    ASSERT_EQ (test::runPython ({ "-c", "import mido, sys\n"
                                        "mid = mido.MidiFile(); track = mido.MidiTrack(); mid.tracks.append(track)\n"
                                        "track.append(mido.Message('note_on', note=60, velocity=100, time=0))\n"
                                        "track.append(mido.Message('note_off', note=60, time=480))\n"
                                        "mid.save(sys.argv[1])\n",
                                  phrase.getFullPathName() }).exitCode, 0);

    const struct { const char* name; const char* tool; juce::StringArray args; int exitCode; const char* says; } cases[] = {
        { "kiru_render --help", KIRU_RENDER_TOOL, { "--help" }, 0, "usage: kiru_render" },
        { "kiru_export --help", KIRU_EXPORT_TOOL, { "--help" }, 0, "usage: kiru_export" },
        { "kiru_export -h among other arguments", KIRU_EXPORT_TOOL, { "--type", "audio", "-h" }, 0, "usage: kiru_export" },
        { "the template song to WAV", KIRU_EXPORT_TOOL, { "--type", "audio", "--song", emptySong, "--out", out + ".wav", "--content", contentFolder() }, 1,
          "nothing is recorded in any of its parts" },
        { "the template song to MIDI", KIRU_EXPORT_TOOL, { "--type", "midi", "--song", emptySong, "--out", out + ".mid", "--content", contentFolder() }, 1,
          "nothing is recorded in any of its parts" },
        { "a MIDI file without notes", KIRU_RENDER_TOOL, { "--midi", noNotes.getFullPathName(), "--out", out + ".wav" }, 1, "holds no notes" },
        { "a sampled song without its pool", KIRU_EXPORT_TOOL,
          { "--type", "audio", "--song", glassGarden[0].getFullPathName(), "--out", out + ".wav", "--content", withoutPools.getFullPathName() }, 1,
          "\"VeltranoBasic\"" },
        { "a sampled preset without its pool", KIRU_RENDER_TOOL,
          { "--midi", phrase.getFullPathName(), "--out", out + ".wav", "--part", "1", "--preset", strings[0].getFullPathName(),
            "--content", withoutPools.getFullPathName() }, 1, "\"VeltranoBasic\"" },
        { "a sampled preset without a folder", KIRU_RENDER_TOOL,
          { "--midi", phrase.getFullPathName(), "--out", out + ".wav", "--part", "1", "--preset", strings[0].getFullPathName() }, 1,
          "\"VeltranoBasic\"" },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.tool, c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << c.name << ": " << r.output;
        if (c.exitCode != 0)
        {
            EXPECT_FALSE (juce::File (out + ".wav").exists() || juce::File (out + ".mid").exists()) << c.name;
        }
    }
}
