// The files of a preset's samples on their own: the free name a copy from the device gets, the
// target it goes into beside a file of the user's, the preset pointed at the renamed copies, and
// where a sample to send is found. On a private Documents folder, without a link.

#include "comm/Crc16.h"
#include "device/instances/PresetSampleFiles.h"
#include "library/LibraryOracle.h"
#include "shell/Pathfinder.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// Named, as the suite's files are compiled as one.
namespace presetSampleFilesTests
{
namespace
{
    const juce::String serial { "K2A0001234" };
    const juce::Uuid presetUuid ("0123456789abcdef0123456789abcdef");
    const juce::Uuid kickUuid ("00000000000000000000000000000001");
    const juce::Uuid snareUuid ("00000000000000000000000000000002");
    // Sample files are named with a base name, an underscore, the uuid and the extension, and the
    // tests rely on the uuid being found in the name. The uuids must stay above these lines, as
    // constants in one file are initialised from top to bottom.
    const juce::String kickName { "Kick 1_" + kickUuid.toString() + ".wav" };
    const juce::String snareName { "Snare_" + snareUuid.toString() + ".wav" };

    // Computes the CRC over the UTF-8 bytes without a terminator. write() puts exactly these bytes
    // on disk, so a text and a file made from it have the same CRC.
    std::uint16_t crcOf (const juce::String& text)
    {
        return Crc16().calculate (text.toRawUTF8(), (long long) text.getNumBytesAsUTF8());
    }

    // A null pool means that the sound has no pool property at all, which is not the same as an
    // empty one.
    struct Sound { juce::String fileName; const char* subfolder; const char* pool; };

    // Builds the nesting the code under test walks through: the sound preset holds a SampleSet,
    // which holds one SampledSound for each given sound.
    juce::ValueTree makePreset (std::initializer_list<Sound> sounds)
    {
        PresetEntry preset (KiruMode::Bass);
        preset.setUuid (presetUuid);
        preset.setName ("Kiru");
        juce::ValueTree set ("SampleSet");

        for (const auto& s : sounds)
        {
            juce::ValueTree sound ("SampledSound");
            sound.setProperty ("fileName", s.fileName, nullptr);
            sound.setProperty ("subdirectory", s.subfolder, nullptr);
            if (s.pool != nullptr)
                sound.setProperty ("pool", s.pool, nullptr);
            set.appendChild (sound, nullptr);
        }

        // ValueTree objects share their node, so the set appended here is also part of the tree
        // returned below.
        preset.getSoundPreset().appendChild (set, nullptr);
        return preset.getTree();
    }

    class PresetSampleFilesTest : public testing::Test
    {
    protected:
        // The two location objects and files are bound to the same persistent tree. An address a
        // test adds through samples is therefore visible to files, and a record files makes can be
        // checked through samples.
        PresetSampleFilesTest()
        {
            presets.attachOrCreate (persistent);
            samples.attachOrCreate (persistent);
            files.initialise (persistent);
            pool.createDirectory();
        }

        // Makes missing parent folders first. The null line ending leaves the text as it is, where
        // the default would turn line breaks into CR LF, and no byte order mark is written, so the
        // file's CRC equals crcOf() of the text.
        juce::File write (const juce::File& file, const juce::String& content)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (content, false, false, nullptr);
            return file;
        }

        // The order of the members matters: overrides needs folder, and pool needs overrides,
        // which must already be in place when files is set up.
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::ValueTree persistent { "PelundType" };
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        MediaLocations samples { MediaLocations::Ids::SampleLocations };
        juce::File pool = overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User/Kicks");
        PresetSampleFiles files;
    };
}

TEST_F (PresetSampleFilesTest, AFreeNameKeepsTheSamplesNameAndExtensionWithANewUuid)
{
    struct Case { juce::String fileName; const char* base; const char* extension; };
    // Only a trailing underscore with a uuid is cut off, so "a_b_" plus a uuid gives "a_b". The
    // extension starts at the last dot, which keeps "Take.2" whole. Names without a uuid or
    // without an extension are valid too.
    const Case cases[] = {
        { kickName,                                              "Kick 1",     ".wav" },
        { "Plain.wav",                                           "Plain",      ".wav" },
        { "a_b_" + snareUuid.toString() + ".aif",                "a_b",        ".aif" },
        { "Take.2_" + snareUuid.toString() + ".wav",             "Take.2",     ".wav" },
        { "Kick",                                                "Kick",       "" },
        { "Kick_" + snareUuid.toString(),                        "Kick",       "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // Occupies the original name, the situation in which a free one is needed.
        write (pool.getChildFile (c.fileName), "RIFF");

        const auto name = PresetSampleFiles::freeSampleFileName (pool, c.fileName);
        const auto prefix = juce::String (c.base) + "_";
        ASSERT_TRUE (name.startsWith (prefix)) << name;
        ASSERT_TRUE (name.endsWith (c.extension)) << name;

        // Cuts out what lies between the prefix and the extension. For "Kick 1_" (7 characters)
        // and ".wav" (4), a name of 43 characters gives positions 7 to 39, the 32 digits of the
        // uuid.
        const auto uuidText = name.substring (prefix.length(), name.length() - juce::String (c.extension).length());
        EXPECT_EQ (uuidText.length(), 32);
        EXPECT_TRUE (uuidText.containsOnly ("0123456789abcdef")) << uuidText;
        EXPECT_NE (name, c.fileName);
        EXPECT_FALSE (pool.getChildFile (name).exists());
        // No file was made under the first name, so a different second name comes from a new uuid
        // and not from the first being taken.
        EXPECT_NE (PresetSampleFiles::freeSampleFileName (pool, c.fileName), name) << "each call draws a new uuid";
    }
}

TEST_F (PresetSampleFilesTest, ACopyGoesUnderTheSamplesNameUnlessAnotherFileHoldsIt)
{
    // The device's version of the sample. Its CRC goes into the listing, and a local file counts
    // as the very same sample when its CRC matches.
    const juce::String theirs { "RIFF-from-the-device" };
    // kept: no copy is made, the file there is the sample's local copy.
    enum Expect { sameName, kept, freeName };
    // known: the locations hold the file of the name as the sample's own (the folder scan filed it).
    struct Case { const char* name; std::optional<juce::String> local; bool folderOfTheName; const char* listedBy; bool known;
                  const char* pool; Expect expect; };
    // With nothing of the name on disk the copy takes the name. A file is kept if its CRC matches
    // the one listed by this device, if it is known and there is no CRC to compare, or if it is a
    // known factory sample, even a differing one. Otherwise a free name is used: equal bytes prove
    // nothing without this device's CRC, and a sound without a pool is treated like one in "User".
    const Case cases[] = {
        { "no file of the name",                    std::nullopt,                  false, serial.toRawUTF8(), false, "User", sameName     },
        { "the very same sample",                   theirs,                        false, serial.toRawUTF8(), false, "User", kept         },
        { "another sample of the name",             juce::String ("RIFF-mine"),    false, serial.toRawUTF8(), false, "User", freeName     },
        { "an empty file of the name",              juce::String(),                false, serial.toRawUTF8(), false, "User", freeName     },
        { "a folder of the name",                   std::nullopt,                  true,  serial.toRawUTF8(), false, "User", freeName     },
        { "the same bytes, no listing's CRC",       theirs,                        false, nullptr,            false, "User", freeName     },
        { "the same bytes, another device's CRC",   theirs,                        false, "K2A0009999",       false, "User", freeName     },
        { "a known file, another sound",            juce::String ("RIFF-mine"),    false, serial.toRawUTF8(), true,  "User", freeName     },
        { "a known file, another sound, no pool",   juce::String ("RIFF-mine"),    false, serial.toRawUTF8(), true,  nullptr, freeName    },
        { "a known file, the very same sample",     theirs,                        false, serial.toRawUTF8(), true,  "User", kept         },
        { "a known file, no listing's CRC",         juce::String ("RIFF-mine"),    false, nullptr,            true,  "User", kept         },
        { "a known factory sample that differs",    juce::String ("RIFF-mine"),    false, serial.toRawUTF8(), true,  "VeltranoBasic", kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both the disk and the recorded addresses are cleared, local and device ones alike, so
        // that no case inherits a file or a CRC from the one before.
        pool.deleteRecursively();
        pool.createDirectory();
        samples.removeUrlsContaining ("file://");
        samples.removeUrlsContaining ("kiru://");

        const auto existing = pool.getChildFile (kickName);
        // Tests whether there is a value, not whether the text is empty: the case with an empty
        // string still gets a file, of zero bytes.
        if (c.local)
            write (existing, *c.local);
        if (c.folderOfTheName)
            existing.createDirectory();
        // Plays the device's listing. It carries the CRC of the device's bytes whatever the local
        // file holds, so "RIFF-mine" differs from it.
        if (c.listedBy != nullptr)
            samples.addUrl (kickUuid, juce::URL ("kiru://" + juce::String (c.listedBy) + "/SamplePools/User/Kicks/" + kickName), crcOf (theirs));
        // Plays the folder scan, which records the file with its real CRC. The cases that set
        // known also have a local file to calculate it from.
        if (c.known)
            samples.addUrl (kickUuid, juce::URL (existing), Crc16().calculateForFile (existing));

        juce::ValueTree sound ("SampledSound");
        sound.setProperty ("fileName", kickName, nullptr);
        if (c.pool != nullptr)
            sound.setProperty ("pool", c.pool, nullptr);

        // Starts with one entry from an earlier sample, so the checks can tell adding to the list
        // (size 2) from leaving it alone (size 1) or replacing it.
        PresetSampleFiles::Renames renames { { "Earlier.wav", "Earlier_x.wav" } };
        // An empty result means that no copy is to be made; otherwise it is the file the copy
        // should be written to.
        const auto target = files.targetForCopy (sound, kickUuid, pool, serial, renames);

        switch (c.expect)
        {
            case sameName:
                ASSERT_TRUE (target.has_value());
                EXPECT_EQ (*target, existing);
                EXPECT_EQ (renames.size(), 1u);
                // Choosing a target does not record it, as the file does not exist yet.
                EXPECT_FALSE (samples.hasLocalFile (kickUuid));
                break;

            case kept:
                EXPECT_FALSE (target.has_value());
                EXPECT_EQ (renames.size(), 1u);
                // Holds for the file that was not known before as well: recognising it by its CRC
                // also records it as the sample's local file.
                EXPECT_EQ (samples.getLocalFile (kickUuid), existing);
                break;

            case freeName:
                ASSERT_TRUE (target.has_value());
                EXPECT_EQ (target->getParentDirectory(), pool);
                EXPECT_FALSE (target->exists());
                EXPECT_TRUE (target->getFileName().startsWith ("Kick 1_"));
                // Asserted, since back() is read next. The new pair leads from the name in the
                // preset to the name chosen for the copy, which is what the preset is later
                // changed by.
                ASSERT_EQ (renames.size(), 2u);
                EXPECT_EQ (renames.back().first, kickName);
                EXPECT_EQ (renames.back().second, target->getFileName());
                // The record stays as it was: the unrelated file is not filed under this sample,
                // and one already known is not forgotten.
                EXPECT_EQ (samples.hasLocalFile (kickUuid), c.known);
                break;
        }

        if (c.local)
        {
            EXPECT_EQ (existing.loadFileAsString(), *c.local) << "the file there stays as it was";
        }
    }
}

// Checks the preset in memory and its file separately, as the file is only rewritten when there is
// one and something was renamed.
TEST_F (PresetSampleFilesTest, ThePresetNamesTheCopiesItPlays)
{
    // The copy's name has a new uuid, so a search for the old kick uuid finds nothing once the
    // preset names the copy.
    const juce::String renamedKick { "Kick 1_" + juce::Uuid().toString() + ".wav" };
    const PresetSampleFiles::Renames renames { { kickName, renamedKick } };

    struct Case { const char* name; bool localFile; bool renamed; };
    const Case cases[] = {
        { "with its local file",        true,  true  },
        { "without a local file",       false, true  },
        { "nothing renamed",            true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets.removeUrlsContaining ("file://");
        // The snare is the control: it is not in the renames and must come through unchanged.
        auto preset = makePreset ({ { kickName, "Kicks", nullptr }, { snareName, "", nullptr } });
        const auto presetFile = overrides.documents.getChildFile ("Veltrano/Common/Presets/Bass/Kiru_" + presetUuid.toString() + ".veltpreset");
        presetFile.deleteFile();
        if (c.localFile)
        {
            // This text is no preset, so any rewriting of the file shows up as a change.
            write (presetFile, "before");
            // The recorded CRC of 1 is a marker, not the file's real one. It must still be there
            // when nothing was renamed, and must be replaced by the saved file's CRC otherwise.
            presets.addUrl (presetUuid, juce::URL (presetFile), 1);
        }

        const auto result = files.pointPresetAtRenamedSamples (preset, c.renamed ? renames : PresetSampleFiles::Renames {});
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const PresetEntry entry (preset);
        // Found by the uuid within the file name: with the rename the kick's old uuid is gone,
        // without it the name is still there.
        EXPECT_EQ (entry.findSampleFile (kickUuid).isEmpty(), c.renamed);
        EXPECT_EQ (entry.findSampleFile (snareUuid), snareName) << "a sample not renamed keeps its name";

        // The preset in memory has been checked by now, so its change does not depend on a file.
        // What follows concerns the saved file only.
        if (! c.localFile)
        {
            EXPECT_FALSE (presetFile.exists()) << "no file is made for a preset without one";
            continue;
        }

        const auto saved = presetFile.loadFileAsString();
        EXPECT_EQ (saved.contains (renamedKick), c.renamed);
        EXPECT_EQ (saved == "before", ! c.renamed);

        // The recorded CRC is the saved file's, by crcmod.
        EXPECT_EQ (test::recordedCrc (presets, presetUuid, juce::URL (presetFile)), c.renamed ? test::crcmodOfFile (presetFile) : 1);
    }
}

TEST_F (PresetSampleFilesTest, ASampleToSendIsFoundWhereItsLocationsOrItsPoolHoldIt)
{
    // Gives the SamplePools folder below the private documents or public documents folder, so that
    // cases can name the place a file goes to.
    const auto common = [this] (int location) { return (location == Pathfinder::documents ? overrides.documents : overrides.publicDocuments)
                                                            .getChildFile ("Veltrano/Common/SamplePools"); };
    // arrange makes the case's files when the loop calls it, after the clearing, and returns the
    // file expected, or an empty File if none is. recordedNow tells whether the search itself must
    // add the sample to the locations.
    struct Case { const char* name; Sound sound; std::function<juce::File()> arrange; bool found; bool recordedNow; };
    // A sound without a pool is looked for in "User", so the subfolder "Kicks" gives User/Kicks,
    // in either documents folder. In the cases that climb out a file does exist: "../Kicks" would
    // lead from User to the Kicks folder beside it, and for the pool "../User" the sample lies in
    // the real user pool. Neither may be found.
    const Case cases[] = {
        { "recorded",                   { kickName, "Kicks", nullptr },
          [&] { const auto f = write (folder.get().getChildFile ("elsewhere/" + kickName), "RIFF"); samples.addUrl (kickUuid, juce::URL (f), 1); return f; },
          true, false },
        { "in the user pool",           { kickName, "Kicks", nullptr },
          [&] { return write (common (Pathfinder::documents).getChildFile ("User/Kicks/" + kickName), "RIFF"); },              true, true },
        { "in the public user pool",    { kickName, "", nullptr },
          [&] { return write (common (Pathfinder::publicDocuments).getChildFile ("User/" + kickName), "RIFF"); },               true, true },
        { "in the pool it names",       { kickName, "Kicks", "Factory" },
          [&] { return write (common (Pathfinder::documents).getChildFile ("Factory/Kicks/" + kickName), "RIFF"); },           true, true },
        { "a folder that climbs out",   { kickName, "../Kicks", nullptr },
          [&] { write (common (Pathfinder::documents).getChildFile ("Kicks/" + kickName), "RIFF"); return juce::File(); },   false, false },
        { "a pool that climbs out",     { kickName, "Kicks", "../User" },
          [&] { write (common (Pathfinder::documents).getChildFile ("User/Kicks/" + kickName), "RIFF"); return juce::File(); }, false, false },
        { "nowhere",                    { kickName, "Kicks", nullptr },
          [] { return juce::File(); },                                                                                          false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case's file lies outside the pools and stays on disk. Removing its address is
        // what keeps the later cases from finding it.
        samples.removeUrlsContaining ("file://");
        common (Pathfinder::documents).deleteRecursively();
        common (Pathfinder::publicDocuments).deleteRecursively();
        const auto expected = c.arrange();
        // Taken before the search, as the search may add the record itself.
        const bool recordedBefore = samples.hasLocalFile (kickUuid);

        const auto found = files.findLocalSample (PresetEntry (makePreset ({ c.sound })), kickUuid);

        EXPECT_EQ (found.existsAsFile(), c.found);
        if (c.found)
        {
            EXPECT_EQ (found, expected);
        }
        // True only for a record made by this search. A sample that was recorded already gives
        // false, which separates the first case from those found in a pool.
        EXPECT_EQ (! recordedBefore && samples.hasLocalFile (kickUuid), c.recordedNow);
    }
}

} // namespace presetSampleFilesTests
