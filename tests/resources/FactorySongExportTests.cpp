// The factory songs as a user exports them: each through the program's own export tool
// (kiru_export, the share dialog's export on its own thread) with the factory content where the
// program unpacks it, the MIDI file read by mido and the WAV file by sox.

#include "FactoryBundle.h"

#include "support/TestHelpers.h"

#include "library/SongEntry.h"
#include "shell/SystemFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{
    /** The shared content folder the program unpacks the bundle into: Public Documents, then
        "Veltrano" and "Common". */
    juce::File sharedCommon()
    {
        return SystemFolders::getPublicDocumentsFolder().getChildFile ("Veltrano").getChildFile ("Common");
    }

    /** Unpacks the bundle where the program does (each test runs in a process of its own). */
    void unpackIntoSharedCommon()
    {
        ASSERT_TRUE (sharedCommon().createDirectory().wasOk());
        const auto unpacked = test::runProcess ({ "unzip", "-q", "-o", factorytest::bundleFile().getFullPathName(),
                                                  "-d", sharedCommon().getFullPathName() });
        ASSERT_EQ (unpacked.exitCode, 0) << unpacked.output;
        ASSERT_TRUE (sharedCommon().getChildFile ("SamplePools").isDirectory());
    }

    class FactorySongExport : public ::testing::TestWithParam<std::string>
    {
    protected:
        void SetUp() override               { unpackIntoSharedCommon(); }


        static test::ProcessResult exportSong (const juce::String& type, const juce::File& song, const juce::File& out)
        {
            return test::runProcess ({ KIRU_EXPORT_TOOL, "--type", type, "--song", song.getFullPathName(), "--out", out.getFullPathName(),
                                       "--content", sharedCommon().getFullPathName() }, 240000);
        }

        /** sox's statistics of a file ("RMS amplitude" and the others), by name. */
        static std::map<juce::String, double> soxStat (const juce::File& wav)
        {
            const auto stat = test::runProcess ({ "/bin/sh", "-c", "sox \"" + wav.getFullPathName() + "\" -n stat 2>&1" });
            std::map<juce::String, double> values;
            for (const auto& line : juce::StringArray::fromLines (stat.output))
                if (line.contains (":"))
                    values[line.upToFirstOccurrenceOf (":", false, false).trim()] = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
            return values;
        }

        test::ScopedTestFolder folder;
    };

    /** The song files the bundle holds, from the tool's list of what it wrote (read with the
        standard library alone: the tests are made before the program's classes are set up). */
    std::vector<std::string> factorySongs()
    {
        std::vector<std::string> names;
        std::ifstream entries (SOLVANE_FACTORY_ENTRIES);
        for (std::string line; std::getline (entries, line);)
        {
            const auto path = line.substr (line.find (' ') + 1);
            if (path.rfind ("Songs/", 0) == 0 && path.size() > 9 && path.substr (path.size() - 9) == ".veltsong")
                names.push_back (path.substr (6));
        }
        return names;
    }

    std::string testName (const ::testing::TestParamInfo<std::string>& info)
    {
        auto name = info.param.substr (0, info.param.find ('_'));
        name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
        return name;
    }
}

TEST_P (FactorySongExport, ItsMidiFileHasNotesInAtLeastThreeParts)
{
    const auto song = sharedCommon().getChildFile ("Songs").getChildFile (juce::String (GetParam()));
    const auto midi = folder / "song.mid";
    const auto exported = exportSong ("midi", song, midi);
    ASSERT_EQ (exported.exitCode, 0) << exported.output;

    const auto read = test::runPython ({ SOLVANE_EXPORT_SCRIPTS_DIR "/read_export_files.py", "midi", midi.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto parsed = juce::JSON::parse (read.output);

    int partsWithNotes = 0;
    for (const auto& track : *parsed["tracks"].getArray())
    {
        int notes = 0;
        for (const auto& event : *track["notes"].getArray())
            if (event[1].toString() == "note_on" && (int) event[4] > 0)
                ++notes;
        if (notes > 0)
            ++partsWithNotes;
    }
    EXPECT_GE (partsWithNotes, 3) << read.output.substring (0, 400);
}

TEST_P (FactorySongExport, ItsWavFileIsNotSilent)
{
    const auto song = sharedCommon().getChildFile ("Songs").getChildFile (juce::String (GetParam()));
    const auto wav = folder / "song.wav";
    const auto exported = exportSong ("audio", song, wav);
    ASSERT_EQ (exported.exitCode, 0) << exported.output;

    EXPECT_EQ (test::runProcess ({ "soxi", "-r", wav.getFullPathName() }).output.trim(), "48000");
    EXPECT_EQ (test::runProcess ({ "soxi", "-c", wav.getFullPathName() }).output.trim(), "2");
    auto stat = soxStat (wav);
    EXPECT_GT (stat["Length (seconds)"], 4.0 * 4 * 60.0 / 140.0) << "four bars at the fastest factory tempo at least";
    EXPECT_GT (stat["RMS     amplitude"], 0.02);
    EXPECT_GT (stat["Maximum amplitude"], 0.2);
    EXPECT_LT (stat["Maximum amplitude"], 1.0);
}

INSTANTIATE_TEST_SUITE_P (EveryFactorySong, FactorySongExport, ::testing::ValuesIn (factorySongs()), testName);

TEST (FactorySongExportSampled, ASongsSampledPartSoundsInItsExport)
{
    // Only the chords of Glass Garden keep their loop: the part plays the sampled strings, whose
    // samples lie in the factory pool. The export's engine has to find that pool to make a sound.
    unpackIntoSharedCommon();
    if (HasFatalFailure())
        return;

    const auto songs = sharedCommon().getChildFile ("Songs").findChildFiles (juce::File::findFiles, false, "Glass Garden_*.veltsong");
    ASSERT_EQ (songs.size(), 1);
    SongEntry song;
    ASSERT_TRUE (song.load (songs[0]).wasOk());
    ASSERT_EQ (song.getPresetRef (KiruMode::Chords).getName(), "Velvet Strings");
    for (auto mode : { KiruMode::Drums, KiruMode::Bass, KiruMode::Lead })
        song.getMode (mode).getLoopData().setProperty ("eventData", "", nullptr);

    const test::ScopedTestFolder folder;
    const auto file = folder / "chords only.veltsong";
    ASSERT_TRUE (song.save (file).wasOk());
    const auto wav = folder / "chords only.wav";
    const auto exported = test::runProcess ({ KIRU_EXPORT_TOOL, "--type", "audio", "--song", file.getFullPathName(), "--out",
                                              wav.getFullPathName(), "--content", sharedCommon().getFullPathName() }, 240000);
    ASSERT_EQ (exported.exitCode, 0) << exported.output;

    const auto stat = test::runProcess ({ "/bin/sh", "-c", "sox \"" + wav.getFullPathName() + "\" -n stat 2>&1" });
    const auto rms = stat.output.fromFirstOccurrenceOf ("RMS     amplitude:", false, false).trim().getDoubleValue();
    EXPECT_GT (rms, 0.01) << stat.output;
}
