// The embedded factory content bundle: what it lists (read with unzip), that a new build gives the
// same bytes, and that every file in it is what the program reads: presets and songs that pass
// xmllint and load as entries, the "Kiru" template of each part, songs whose preset references
// resolve, pool samples that soxi reads as 16-bit mono 48 kHz and that the engine loads, and the
// default cover byte for byte.

#include "support/TestHelpers.h"

#include "engine/EngineAudioSource.h"
#include "engine/SampleSetManager.h"
#include "engine/SampleSetUtilities.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "library/SongEntry.h"

#include "FactoryContent.h"
#include "SolvaneResources.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
    const juce::StringArray modeFolders { "Drum", "Bass", "Chord", "Lead" };

    juce::MemoryBlock embeddedBundle()
    {
        return { FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize };
    }

    /** The bundle written to a file once and unpacked by unzip, shared by every test. */
    class FactoryContentTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = std::make_unique<test::ScopedTestFolder>();
            bundle = *folder / "ContentBundle.zip";
            ASSERT_TRUE (bundle.replaceWithData (FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize));
            const auto unpacked = test::runProcess ({ "unzip", "-q", bundle.getFullPathName(), "-d", content().getFullPathName() });
            ASSERT_EQ (unpacked.exitCode, 0) << unpacked.output;
        }

        static void TearDownTestSuite()    { folder.reset(); }

        static juce::File content()         { return *folder / "content"; }

        static juce::Array<juce::File> filesBelow (const juce::String& relative, const juce::String& pattern)
        {
            auto files = content().getChildFile (relative).findChildFiles (juce::File::findFiles, true, pattern);
            files.sort();
            return files;
        }

        static juce::String relativePath (const juce::File& file)
        {
            return file.getRelativePathFrom (content());
        }

        static void expectXmllintAccepts (const juce::File& file)
        {
            const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", file.getFullPathName() });
            EXPECT_EQ (lint.exitCode, 0) << relativePath (file) << ": " << lint.output;
        }

        static inline std::unique_ptr<test::ScopedTestFolder> folder;
        static inline juce::File bundle;
    };

    /** The entries "unzip -l" lists: path to size. Its lines between the two dashed rules read
        length, date, time, name (the name may hold blanks). */
    std::map<juce::String, juce::int64> listWithUnzip (const juce::File& archive)
    {
        std::map<juce::String, juce::int64> entries;
        const auto listing = test::runProcess ({ "unzip", "-l", archive.getFullPathName() });
        if (listing.exitCode != 0)
            return entries;

        int rules = 0;
        for (const auto& line : juce::StringArray::fromLines (listing.output))
        {
            if (line.startsWith ("---------"))
            {
                ++rules;
                continue;
            }
            if (rules != 1)
                continue;
            auto rest = line.trimStart();
            const auto length = rest.upToFirstOccurrenceOf (" ", false, false);
            rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();   // date
            rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();   // time
            entries[rest.fromFirstOccurrenceOf (" ", false, false).trimStart()] = length.getLargeIntValue();
        }
        return entries;
    }

    std::map<juce::String, juce::int64> readEntryList()
    {
        std::map<juce::String, juce::int64> entries;
        for (const auto& line : juce::StringArray::fromLines (juce::File (SOLVANE_FACTORY_ENTRIES).loadFileAsString()))
            if (line.isNotEmpty())
                entries[line.fromFirstOccurrenceOf (" ", false, false)] = line.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        return entries;
    }
}

//==================================================================================================
TEST_F (FactoryContentTest, UnzipListsExactlyTheEntriesTheToolWrote)
{
    const auto listed = listWithUnzip (bundle);
    const auto written = readEntryList();
    ASSERT_FALSE (written.empty());
    EXPECT_EQ (listed, written);

    // Nothing else lies in the unpacked folder either.
    juce::StringArray unpacked;
    for (const auto& file : filesBelow ({}, "*"))
        unpacked.add (relativePath (file));
    juce::StringArray expected;
    for (const auto& [path, size] : written)
        expected.add (path);
    unpacked.sort (false);
    expected.sort (false);
    EXPECT_EQ (unpacked, expected);
}

TEST_F (FactoryContentTest, JuceReadsTheSameEntriesFromMemory)
{
    // The program unpacks the bundle through juce::ZipFile over its embedded bytes.
    juce::MemoryInputStream stream (FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize, false);
    juce::ZipFile zip (stream);
    std::map<juce::String, juce::int64> read;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        read[entry->filename] = entry->uncompressedSize;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        ASSERT_NE (in, nullptr) << entry->filename;
        juce::MemoryBlock unpacked;
        in->readIntoMemoryBlock (unpacked);
        juce::MemoryBlock unzipped;
        ASSERT_TRUE (content().getChildFile (entry->filename).loadFileAsData (unzipped));
        EXPECT_TRUE (unpacked == unzipped) << entry->filename;
    }
    EXPECT_EQ (read, readEntryList());
}

TEST_F (FactoryContentTest, LayoutIsTheLibraryFolders)
{
    juce::StringArray top;
    for (const auto& child : content().findChildFiles (juce::File::findFilesAndDirectories, false))
        top.add (child.getFileName());
    top.sort (false);
    EXPECT_EQ (top, juce::StringArray ({ "Images", "Presets", "SamplePools", "Songs" }));

    juce::StringArray parts;
    for (const auto& child : content().getChildFile ("Presets").findChildFiles (juce::File::findFilesAndDirectories, false))
        parts.add (child.getFileName());
    parts.sort (false);
    EXPECT_EQ (parts, juce::StringArray ({ "Bass", "Chord", "Drum", "Lead" }));

    EXPECT_TRUE (content().getChildFile ("SamplePools/VeltranoBasic").isDirectory());
    EXPECT_TRUE (content().getChildFile ("Songs/Pelund.defaultsong").existsAsFile());
    EXPECT_TRUE (filesBelow ("SamplePools", "*.sampleset").isEmpty());
}

TEST_F (FactoryContentTest, ArchiveIsDeflatedAndSmall)
{
    EXPECT_LT (FactoryContent::ContentBundle_zipSize, 5 * 1024 * 1024);

    // zipinfo's method column: every entry deflated.
    const auto info = test::runProcess ({ "zipinfo", "-s", bundle.getFullPathName() });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    int entries = 0;
    for (const auto& line : juce::StringArray::fromLines (info.output))
        if (line.startsWithChar ('-') || line.startsWithChar ('?'))
        {
            ++entries;
            EXPECT_TRUE (line.contains (" defX ") || line.contains (" defN ") || line.contains (" defF ") || line.contains (" defS "))
                << line;
        }
    EXPECT_EQ (entries, (int) readEntryList().size());
}

TEST_F (FactoryContentTest, ANewRunOfTheToolGivesTheSameBytes)
{
    const test::ScopedTestFolder scratch;
    const auto again = scratch / "Again.zip";
    const auto run = test::runProcess ({ SOLVANE_MAKE_FACTORY_CONTENT, again.getFullPathName(),
                                         (scratch / "Again.entries").getFullPathName() }, 120000);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock made;
    ASSERT_TRUE (again.loadFileAsData (made));
    EXPECT_TRUE (made == embeddedBundle()) << "the bundle's bytes differ between two runs";
    EXPECT_EQ ((scratch / "Again.entries").loadFileAsString(), juce::File (SOLVANE_FACTORY_ENTRIES).loadFileAsString());
}

//==================================================================================================
TEST_F (FactoryContentTest, EveryPresetPassesXmllintAndLoadsAsAFactoryPreset)
{
    const auto files = filesBelow ("Presets", "*.veltpreset");
    ASSERT_GE (files.size(), 8);

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        expectXmllintAccepts (file);

        PresetEntry preset (KiruMode::Invalid);
        ASSERT_TRUE (preset.load (file).wasOk());
        EXPECT_EQ (juce::String (KiruMode::getInfo (preset.getMode()).singularName), file.getParentDirectory().getFileName());
        EXPECT_EQ (preset.getUuid().toString(), file.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false));
        EXPECT_EQ (file.getFileName(), preset.getName() + "_" + preset.getUuid().toString() + ".veltpreset");
        EXPECT_TRUE (preset.isFactory());
        EXPECT_TRUE (preset.isReadOnly());
        EXPECT_TRUE (preset.getSoundPatch().isValid());
        EXPECT_TRUE (preset.getTree().getChildWithName ("ModifierChain").isValid());
        EXPECT_FALSE (preset.getModifierList().isValid());
        EXPECT_TRUE (content().getChildFile ("Images").getChildFile (preset.getCoverImageRef()).existsAsFile())
            << preset.getCoverImageRef();
    }
}

TEST_F (FactoryContentTest, EachPartFolderHoldsOneKiruTemplate)
{
    for (const auto& part : modeFolders)
    {
        SCOPED_TRACE (part.toStdString());
        const auto partFolder = content().getChildFile ("Presets").getChildFile (part);
        const auto templates = partFolder.findChildFiles (juce::File::findFiles, false, "Kiru_*.veltpreset");
        ASSERT_EQ (templates.size(), 1);
        EXPECT_GE (partFolder.getNumberOfChildFiles (juce::File::findFiles, "*.veltpreset"), 2);

        PresetEntry kiru (KiruMode::Invalid);
        ASSERT_TRUE (kiru.load (templates[0]).wasOk());
        EXPECT_EQ (kiru.getName(), "Kiru");
        EXPECT_FALSE (kiru.hasSampledSounds());
    }
}

TEST_F (FactoryContentTest, EverySongPassesXmllintLoadsAndNamesPresetsOfTheBundle)
{
    auto files = filesBelow ("Songs", "*.veltsong");
    ASSERT_GE (files.size(), 2);
    files.add (content().getChildFile ("Songs/Pelund.defaultsong"));

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        expectXmllintAccepts (file);

        SongEntry song;
        ASSERT_TRUE (song.load (file).wasOk());
        EXPECT_TRUE (song.isFactory());
        EXPECT_FALSE (song.getUuid().isNull());
        if (file.hasFileExtension (".veltsong"))
        {
            EXPECT_EQ (file.getFileName(), song.getName() + "_" + song.getUuid().toString() + ".veltsong");
        }

        int parts = 0;
        for (const auto& child : song.getTree())
        {
            if (! child.hasType (SongEntry::Ids::Mode))
                continue;
            ++parts;
            const SongEntry::Mode mode (child);
            const auto ref = mode.getPresetRef();
            const auto preset = content().getChildFile ("Presets")
                                    .getChildFile (KiruMode::getInfo (mode.getModeId()).singularName)
                                    .getChildFile (ref.getFileName());
            ASSERT_TRUE (preset.existsAsFile()) << ref.getFileName();

            PresetEntry entry (KiruMode::Invalid);
            ASSERT_TRUE (entry.load (preset).wasOk());
            EXPECT_EQ (entry.getName(), ref.getName());
            EXPECT_EQ (entry.getMode(), mode.getModeId());
        }
        EXPECT_EQ (parts, 4);
    }
}

//==================================================================================================
TEST_F (FactoryContentTest, EveryPoolSampleIsSixteenBitMonoAt48kHz)
{
    const auto files = filesBelow ("SamplePools/VeltranoBasic", "*.wav");
    ASSERT_GE (files.size(), 2);

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        // Each instrument has a subfolder of its own.
        EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "VeltranoBasic");

        const struct { const char* flag; const char* expected; } checks[] = { { "-c", "1" }, { "-r", "48000" }, { "-b", "16" }, { "-e", "Signed Integer PCM" } };
        for (const auto& check : checks)
        {
            const auto info = test::runProcess ({ "soxi", check.flag, file.getFullPathName() });
            EXPECT_EQ (info.exitCode, 0) << info.output;
            EXPECT_EQ (info.output.trim(), check.expected) << check.flag;
        }
        const auto peak = test::runProcess ({ "sox", file.getFullPathName(), "-n", "stat" });
        EXPECT_TRUE (peak.output.contains ("Maximum amplitude")) << peak.output;
        EXPECT_FALSE (peak.output.contains ("Maximum amplitude:     0.000000")) << "a silent sample";
    }
}

TEST_F (FactoryContentTest, SampledPresetsNameOnlyPoolFilesAndTheEngineLoadsThem)
{
    juce::StringArray referenced;
    int sampledPresets = 0;

    for (const auto& file : filesBelow ("Presets", "*.veltpreset"))
    {
        PresetEntry preset (KiruMode::Invalid);
        ASSERT_TRUE (preset.load (file).wasOk());
        if (! preset.hasSampledSounds())
            continue;
        ++sampledPresets;
        SCOPED_TRACE (relativePath (file).toStdString());

        const auto set = preset.getSoundPreset().getChildWithName (SampleSetUtilities::sampleSetType);
        for (const auto& sound : set)
        {
            const auto wav = content().getChildFile ("SamplePools")
                                 .getChildFile (sound[SampleSetUtilities::poolId].toString())
                                 .getChildFile (sound[SampleSetUtilities::subdirectoryId].toString())
                                 .getChildFile (sound[SampleSetUtilities::fileNameId].toString());
            EXPECT_TRUE (wav.existsAsFile()) << wav.getFullPathName();
            referenced.add (relativePath (wav));
        }
        for (const auto& uuid : preset.getSampleUuids())
            EXPECT_FALSE (uuid.isNull());

        EngineAudioSource engine;
        engine.addPoolDirectory (content().getChildFile ("SamplePools").getFullPathName());
        const int slot = KiruMode::toDevicePartIndex (preset.getMode());
        EXPECT_TRUE (engine.loadPatch (slot, preset.getSoundPreset().createCopy(), {}));
        EXPECT_EQ (engine.getManager (slot).getLoadedCount(), set.getNumChildren());
    }
    EXPECT_GE (sampledPresets, 1);

    // No sample lies in the pool without a preset that plays it.
    for (const auto& wav : filesBelow ("SamplePools", "*.wav"))
        EXPECT_TRUE (referenced.contains (relativePath (wav))) << relativePath (wav);
}

//==================================================================================================
TEST_F (FactoryContentTest, DefaultCoverIsTheEmbeddedDefaultByteForByte)
{
    juce::MemoryBlock cover;
    ASSERT_TRUE (content().getChildFile ("Images").getChildFile (MediaEntry::defaultCoverFileName).loadFileAsData (cover));
    EXPECT_TRUE (cover == juce::MemoryBlock (SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_png,
                                             (size_t) SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_pngSize));
}

TEST_F (FactoryContentTest, CoversAreNamedByItemAndUuidAndArePngPictures)
{
    const auto files = filesBelow ("Images", "*");
    ASSERT_GE (files.size(), 3);
    EXPECT_TRUE (content().getChildFile ("Images/User_16b5545b4f1b42379c14815d73209225.png").existsAsFile());

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        EXPECT_TRUE (file.hasFileExtension (".png"));
        const auto id = file.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false);
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

        // Python's standard library reads the PNG header: the picture's size and that it is a PNG.
        const auto header = test::runPython ({ "-c", "import struct, sys; d = open(sys.argv[1], 'rb').read(33); "
                                                     "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n' and d[12:16] == b'IHDR'; "
                                                     "print(*struct.unpack('>II', d[16:24]))",
                                               file.getFullPathName() });
        EXPECT_EQ (header.exitCode, 0) << header.output;
        const auto size = juce::StringArray::fromTokens (header.output.trim(), " ", "");
        ASSERT_EQ (size.size(), 2) << header.output;
        EXPECT_GE (size[0].getIntValue(), 64);
        EXPECT_EQ (size[0], size[1]);
    }
}

TEST_F (FactoryContentTest, TheImagesFolderHoldsTheElevenStockImages)
{
    juce::StringArray words;

    for (const auto& file : filesBelow ("Images", "StockArt*.png"))
        words.add (file.getFileNameWithoutExtension().upToLastOccurrenceOf ("_", false, false).fromFirstOccurrenceOf ("StockArt", false, false));

    words.sort (false);
    EXPECT_EQ (words, juce::StringArray ({ "Abstract", "Button", "Darts", "Kiru", "Marble", "Moon", "Peppermint",
                                           "Persimmon", "Tea", "Tennis", "Wood" }));
}
