// The embedded factory content bundle: what it lists (read with unzip), that a new build gives the
// same bytes, and that every file in it is what the program reads: presets and songs that pass
// xmllint and load as entries, presets of their own names in every part, songs whose preset
// references resolve and whose loops play in their own tempo and key, pool samples that soxi
// reads as 16-bit mono 48 kHz and that the engine loads, covers that are pictures of their own,
// and the default cover byte for byte.

#include "FactoryBundle.h"

#include "support/TestHelpers.h"

#include "engine/EngineAudioSource.h"
#include "engine/SampleSetManager.h"
#include "engine/SampleSetUtilities.h"
#include "content/KiruLoopData.h"
#include "content/TuningEntry.h"
#include "library/LibraryContext.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"
#include "library/SongManager.h"

#include "FactoryContent.h"
#include "SolvaneResources.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace
{
    // The preset folders carry the singular part names, matching KiruMode's singularName.
    const juce::StringArray modeFolders { "Drum", "Bass", "Chord", "Lead" };

    juce::MemoryBlock embeddedBundle()
    {
        return { FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize };
    }

    /** The bundle unpacked by unzip (FactoryBundle.h), shared by every test. */
    class FactoryContentTest : public ::testing::Test
    {
    protected:
        static juce::File content()         { return factorytest::content(); }
        static juce::String relativePath (const juce::File& file)   { return factorytest::relativePath (file); }
        static juce::Array<juce::File> filesBelow (const juce::String& relative, const juce::String& pattern)
        {
            return factorytest::filesBelow (relative, pattern);
        }

        static void expectXmllintAccepts (const juce::File& file)
        {
            // With --noout xmllint prints complaints but not the document, so the output is short
            // enough to attach to the failure.
            const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", file.getFullPathName() });
            EXPECT_EQ (lint.exitCode, 0) << relativePath (file) << ": " << lint.output;
        }

        static const juce::File& bundle()   { return factorytest::bundleFile(); }
    };

    /** Every factory preset file, loaded (the tree, which knows its file as "url"). */
    std::vector<std::pair<juce::File, juce::ValueTree>> loadPresets()
    {
        std::vector<std::pair<juce::File, juce::ValueTree>> presets;
        for (const auto& file : factorytest::filesBelow ("Presets", "*.veltpreset"))
        {
            // Starts without a valid mode, so the mode seen after load() was taken from the file.
            PresetEntry preset (KiruMode::Invalid);
            EXPECT_TRUE (preset.load (file).wasOk()) << file.getFullPathName();
            // The tree shares its data by reference count, so it outlives the entry that loaded
            // it.
            presets.emplace_back (file, preset.getTree());
        }
        return presets;
    }

    /** The entries "unzip -l" lists: path to size. Its lines between the two dashed rules read
        length, date, time, name (the name may hold blanks). */
    std::map<juce::String, juce::int64> listWithUnzip (const juce::File& archive)
    {
        std::map<juce::String, juce::int64> entries;
        const auto listing = test::runProcess ({ "unzip", "-l", archive.getFullPathName() });
        // An empty map makes a failed unzip visible, because the caller compares it with a list it
        // has already found to be non-empty.
        if (listing.exitCode != 0)
            return entries;

        // Counts the dashed rules passed so far: 0 is the heading, 1 the entries, 2 the totals
        // line, which must not be taken for an entry.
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
            // Each step below drops the first field, and the remark beside it names the field the
            // rest then begins with. What remains after the time is the whole name, so "Songs/Two
            // Words.veltsong" keeps its blank.
            auto rest = line.trimStart();
            const auto length = rest.upToFirstOccurrenceOf (" ", false, false);
            rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();   // date
            rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();   // time
            entries[rest.fromFirstOccurrenceOf (" ", false, false).trimStart()] = length.getLargeIntValue();
        }
        return entries;
    }

    // Reads the list the bundle tool wrote, one "size path" per line. The split is at the first
    // blank only: "120 Songs/A B.veltsong" gives the key "Songs/A B.veltsong" and the size 120. An
    // unreadable file gives an empty map.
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
    const auto listed = listWithUnzip (bundle());
    const auto written = readEntryList();
    // Two empty maps would compare as equal, so an empty list has to stop the test first.
    ASSERT_FALSE (written.empty());
    EXPECT_EQ (listed, written);

    // Nothing else lies in the unpacked folder either.
    juce::StringArray unpacked;
    for (const auto& file : filesBelow ({}, "*"))
        unpacked.add (relativePath (file));
    juce::StringArray expected;
    for (const auto& [path, size] : written)
        expected.add (path);
    // The files come in path order and the map in key order, so both lists are sorted by the same
    // rule before they are compared.
    unpacked.sort (false);
    expected.sort (false);
    EXPECT_EQ (unpacked, expected);
}

TEST_F (FactoryContentTest, JuceReadsTheSameEntriesFromMemory)
{
    // The program unpacks the bundle through juce::ZipFile over its embedded bytes.
    juce::MemoryInputStream stream (FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize, false);
    // The zip reads from the stream without owning it, so the stream has to be declared first and
    // outlive it. The stream in turn reads the embedded bytes in place, without a copy.
    juce::ZipFile zip (stream);
    std::map<juce::String, juce::int64> read;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        read[entry->filename] = entry->uncompressedSize;

        // The caller owns the stream of an entry, and it is null if the entry cannot be opened.
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        ASSERT_NE (in, nullptr) << entry->filename;
        juce::MemoryBlock unpacked;
        in->readIntoMemoryBlock (unpacked);
        juce::MemoryBlock unzipped;
        ASSERT_TRUE (content().getChildFile (entry->filename).loadFileAsData (unzipped));
        // Matching names and sizes would not show a decompression error, so the bytes JUCE unpacks
        // are compared with those unzip wrote to disk.
        EXPECT_TRUE (unpacked == unzipped) << entry->filename;
    }
    EXPECT_EQ (read, readEntryList());
}

TEST_F (FactoryContentTest, LayoutIsTheLibraryFolders)
{
    juce::StringArray top;
    // Looks for files as well as folders, one level deep, so a stray file beside the four folders
    // fails the test too.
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
    // The pool may hold samples but no sample set files at any depth.
    EXPECT_TRUE (filesBelow ("SamplePools", "*.sampleset").isEmpty());
}

TEST_F (FactoryContentTest, ArchiveIsDeflatedAndUnderTwentyMegabytes)
{
    // The program carries it in its own binary and unpacks it at every start.
    EXPECT_LT (FactoryContent::ContentBundle_zipSize, 20 * 1024 * 1024);

    // zipinfo's method column: every entry deflated.
    const auto info = test::runProcess ({ "zipinfo", "-s", bundle().getFullPathName() });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    int entries = 0;
    // Entry lines begin with the permissions, where '-' marks a regular file and '?' a type
    // zipinfo does not know. The heading and the totals line begin otherwise and are passed over.
    for (const auto& line : juce::StringArray::fromLines (info.output))
        if (line.startsWithChar ('-') || line.startsWithChar ('?'))
        {
            ++entries;
            // The letter after "def" tells the deflate level: maximum, normal, fast or superfast.
            // Any of them will do, but a stored entry shows "stor" and fails.
            EXPECT_TRUE (line.contains (" defX ") || line.contains (" defN ") || line.contains (" defF ") || line.contains (" defS "))
                << line;
        }
    // Without this count, a listing in which no line matched the filter would pass unnoticed.
    EXPECT_EQ (entries, (int) readEntryList().size());
}

// The tool's output has to depend on its input alone. Anything that varies between runs, such as
// the current time in a zip header or a freshly drawn uuid, would change the bytes and fail here.
TEST_F (FactoryContentTest, ANewRunOfTheToolGivesTheSameBytes)
{
    const test::ScopedTestFolder scratch;
    const auto again = scratch / "Again.zip";
    const auto run = test::runProcess ({ SOLVANE_MAKE_FACTORY_CONTENT, again.getFullPathName(),
                                         (scratch / "Again.entries").getFullPathName() }, 120000);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock made;
    ASSERT_TRUE (again.loadFileAsData (made));
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the contents of
    // two large blocks.
    EXPECT_TRUE (made == embeddedBundle()) << "the bundle's bytes differ between two runs";
    EXPECT_EQ ((scratch / "Again.entries").loadFileAsString(), juce::File (SOLVANE_FACTORY_ENTRIES).loadFileAsString());
}

//==================================================================================================
TEST_F (FactoryContentTest, EveryPresetPassesXmllintAndLoadsAsAFactoryPreset)
{
    const auto files = filesBelow ("Presets", "*.veltpreset");
    // Guards the loop below, which would pass without checking anything if the pattern found no
    // file.
    ASSERT_GE (files.size(), 8);

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        expectXmllintAccepts (file);

        PresetEntry preset (KiruMode::Invalid);
        ASSERT_TRUE (preset.load (file).wasOk());
        // The folder must agree with the mode stored in the file, since other lookups build a
        // preset's path from the mode's singular name.
        EXPECT_EQ (juce::String (KiruMode::getInfo (preset.getMode()).singularName), file.getParentDirectory().getFileName());
        // The uuid follows the last underscore, so a preset name may contain underscores itself.
        // The next check then rebuilds the whole file name from the stored name and uuid.
        EXPECT_EQ (preset.getUuid().toString(), file.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false));
        EXPECT_EQ (file.getFileName(), preset.getName() + "_" + preset.getUuid().toString() + ".veltpreset");
        EXPECT_TRUE (preset.isFactory());
        EXPECT_TRUE (preset.isReadOnly());
        EXPECT_TRUE (preset.getSoundPatch().isValid());
        // The chain must be present in the tree under this type, while getModifierList() has to
        // come back invalid.
        EXPECT_TRUE (preset.getTree().getChildWithName ("ModifierChain").isValid());
        EXPECT_FALSE (preset.getModifierList().isValid());
        EXPECT_TRUE (content().getChildFile ("Images").getChildFile (preset.getCoverImageRef()).existsAsFile())
            << preset.getCoverImageRef();
    }
}

TEST_F (FactoryContentTest, EachPartHoldsAtLeastFourPresetsEachWithANameOfItsOwn)
{
    std::map<juce::String, int> perPart;
    std::set<juce::String> names;
    for (const auto& [file, tree] : loadPresets())
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        const PresetEntry preset (tree);
        ++perPart[file.getParentDirectory().getFileName()];
        // The set spans all parts, so a name used for a Bass preset may not return for a Lead one.
        // insert() reports false in second when the name was already there.
        EXPECT_TRUE (names.insert (preset.getName()).second) << "a second preset named " << preset.getName();
        EXPECT_FALSE (preset.getName().containsIgnoreCase ("Kiru")) << "named after the device";
        EXPECT_TRUE (preset.getDescription().isNotEmpty());
    }

    for (const auto& part : modeFolders)
        EXPECT_GE (perPart[part], 4) << part;
}

TEST_F (FactoryContentTest, ANewSongGetsAFactoryPresetInEveryPart)
{
    // The library as the program fills it from the shared folder, then the song manager's own
    // choice of a new song's presets.
    juce::ValueTree root ("PelundType");
    PresetLibrary library;
    library.attachOrCreate (root);
    for (const auto& [file, tree] : loadPresets())
    {
        const PresetEntry preset (tree);
        // All presets have to be in the library before setDefaultPresets() runs below, as it
        // chooses from what the library holds at that moment.
        library.addPresetToMode (preset, preset.getMode());     // it knows its file ("url")
    }

    LibraryContext context;
    // Binds the context to the same root the library was attached to. With another tree the song
    // manager would not see the presets just added.
    SongManager::bindViewModel (context, {}, root);
    SongEntry song;
    SongManager::setDefaultPresets (context, song.getTree());

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        SCOPED_TRACE (KiruMode::getName (mode).toStdString());
        // Follows the song's reference to disk: the folder comes from the mode and the file name
        // from the song, so a preset chosen for the wrong part is not found either.
        const auto file = content().getChildFile ("Presets").getChildFile (KiruMode::getInfo (mode).singularName)
                              .getChildFile (song.getPresetFileName (mode));
        EXPECT_TRUE (file.existsAsFile()) << song.getPresetFileName (mode);
        EXPECT_NE (song.getPresetRef (mode).getName(), "New Song");
    });
}

TEST_F (FactoryContentTest, EverySongPassesXmllintLoadsAndNamesPresetsOfTheBundle)
{
    auto files = filesBelow ("Songs", "*.veltsong");
    ASSERT_GE (files.size(), 3);
    // The template for new songs has an extension of its own, which the pattern above does not
    // match, so it is added by hand to go through the same checks.
    files.add (content().getChildFile ("Songs/Pelund.defaultsong"));

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        expectXmllintAccepts (file);

        SongEntry song;
        ASSERT_TRUE (song.load (file).wasOk());
        EXPECT_TRUE (song.isFactory());
        EXPECT_FALSE (song.getUuid().isNull());
        // The template keeps a fixed file name, so only ordinary songs are held to the name and
        // uuid pattern.
        if (file.hasFileExtension (".veltsong"))
        {
            EXPECT_EQ (file.getFileName(), song.getName() + "_" + song.getUuid().toString() + ".veltsong");
        }

        int parts = 0;
        for (const auto& child : song.getTree())
        {
            // The song tree has other children besides its modes, and they are not parts.
            if (! child.hasType (SongEntry::Ids::Mode))
                continue;
            ++parts;
            const SongEntry::Mode mode (child);
            const auto ref = mode.getPresetRef();
            const auto preset = content().getChildFile ("Presets")
                                    .getChildFile (KiruMode::getInfo (mode.getModeId()).singularName)
                                    .getChildFile (ref.getFileName());
            // Stops the test here, since loading a missing file would only add misleading
            // failures.
            ASSERT_TRUE (preset.existsAsFile()) << ref.getFileName();

            PresetEntry entry (KiruMode::Invalid);
            ASSERT_TRUE (entry.load (preset).wasOk());
            // An existing file is not proof enough: the preset inside must also carry the name and
            // the mode that the song states.
            EXPECT_EQ (entry.getName(), ref.getName());
            EXPECT_EQ (entry.getMode(), mode.getModeId());
        }
        EXPECT_EQ (parts, 4);
    }
}

TEST_F (FactoryContentTest, EveryFactorySongHasLoopsOfFourToEightBarsInThreePartsInItsOwnTempoAndKey)
{
    // Holds tempo and key together, so two songs may share one of them. The same tempo in C major
    // and in C minor counts as two different pairs.
    std::set<std::pair<double, juce::String>> tempoAndKey;
    for (const auto& file : filesBelow ("Songs", "*.veltsong"))
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        SongEntry song;
        ASSERT_TRUE (song.load (file).wasOk());

        TuningEntry tuning;
        tuning.attachExisting (song.getTuningEntry());
        EXPECT_TRUE (tempoAndKey.insert ({ song.getTempo(), tuning.getKey() + (tuning.isMinor() ? " minor" : " major") }).second)
            << "a second song in " << song.getTempo() << " and " << tuning.getKey();

        int partsWithLoops = 0;
        KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
        {
            KiruLoopData loop;
            loop.attachExisting (song.getMode (mode).getLoopData());
            // Leaves only the lambda, so a part without a loop is skipped and the remaining parts
            // are still visited.
            if (loop.getEventData().isEmpty())
                return;
            ++partsWithLoops;
            EXPECT_GE (loop.getNBars(), 4);
            EXPECT_LE (loop.getNBars(), 8);
            // A loop can carry event data and still count none of it as recorded, so the write
            // index has to be positive as well.
            EXPECT_GT (loop.getWriteIndex(), 0);
        });
        // One of the four parts may stay empty.
        EXPECT_GE (partsWithLoops, 3);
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

        // With one of these flags soxi prints just that value: channels, sample rate, bits per
        // sample or encoding. Hence one run per property, with the line break trimmed off.
        const struct { const char* flag; const char* expected; } checks[] = { { "-c", "1" }, { "-r", "48000" }, { "-b", "16" }, { "-e", "Signed Integer PCM" } };
        for (const auto& check : checks)
        {
            const auto info = test::runProcess ({ "soxi", check.flag, file.getFullPathName() });
            EXPECT_EQ (info.exitCode, 0) << info.output;
            EXPECT_EQ (info.output.trim(), check.expected) << check.flag;
        }
        const auto peak = test::runProcess ({ "sox", file.getFullPathName(), "-n", "stat" });
        // Makes sure the statistics were printed at all. Otherwise the check for a zero amplitude
        // below would pass on an empty or failed run.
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
        // Presets without samples have nothing to look up in the pool. The count after the loop
        // makes sure that not all of them are skipped this way.
        if (! preset.hasSampledSounds())
            continue;
        ++sampledPresets;
        SCOPED_TRACE (relativePath (file).toStdString());

        const auto set = preset.getSoundPreset().getChildWithName (SampleSetUtilities::sampleSetType);
        for (const auto& sound : set)
        {
            // A sound names its file in three pieces, pool, subfolder and file name, which are
            // joined below the SamplePools folder.
            const auto wav = content().getChildFile ("SamplePools")
                                 .getChildFile (sound[SampleSetUtilities::poolId].toString())
                                 .getChildFile (sound[SampleSetUtilities::subdirectoryId].toString())
                                 .getChildFile (sound[SampleSetUtilities::fileNameId].toString());
            EXPECT_TRUE (wav.existsAsFile()) << wav.getFullPathName();
            referenced.add (relativePath (wav));
        }
        for (const auto& uuid : preset.getSampleUuids())
            EXPECT_FALSE (uuid.isNull());

        // A fresh engine for each preset, so that the loaded count below cannot include samples of
        // an earlier one.
        EngineAudioSource engine;
        engine.addPoolDirectory (content().getChildFile ("SamplePools").getFullPathName());
        const int slot = KiruMode::toDevicePartIndex (preset.getMode());
        // The engine gets a copy, so nothing it does to the patch can reach the preset's own tree.
        EXPECT_TRUE (engine.loadPatch (slot, preset.getSoundPreset().createCopy(), {}));
        // Success from loadPatch() is not taken as proof that each sound arrived: the number of
        // loaded samples must equal the number of sounds in the set.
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
    // The same picture is embedded twice, inside the bundle and as a resource of the program. The
    // two copies have to stay identical.
    ASSERT_TRUE (content().getChildFile ("Images").getChildFile (MediaEntry::defaultCoverFileName).loadFileAsData (cover));
    EXPECT_TRUE (cover == juce::MemoryBlock (SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_png,
                                             (size_t) SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_pngSize));
}

TEST_F (FactoryContentTest, CoversAreNamedByItemAndUuidAndArePngPictures)
{
    // Searches with "*" and not "*.png", so that a file of another kind is found and then fails
    // the extension check.
    const auto files = filesBelow ("Images", "*");
    ASSERT_GE (files.size(), 3);
    EXPECT_TRUE (content().getChildFile ("Images/User_16b5545b4f1b42379c14815d73209225.png").existsAsFile());

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativePath (file).toStdString());
        EXPECT_TRUE (file.hasFileExtension (".png"));
        const auto id = file.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false);
        // The part after the last underscore is a uuid written without dashes: 32 lowercase hex
        // digits.
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

        // Python's standard library reads the PNG header: the picture's size and that it is a PNG.
        const auto header = test::runPython ({ "-c", "import struct, sys; d = open(sys.argv[1], 'rb').read(33); "
                                                     "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n' and d[12:16] == b'IHDR'; "
                                                     "print(*struct.unpack('>II', d[16:24]))",
                                               file.getFullPathName() });
        // A failed assert in the script ends Python with a non-zero code. The script reads 33
        // bytes, the 8-byte signature and the complete 25-byte IHDR chunk, whose width and height
        // are big-endian numbers at offsets 16 and 20.
        EXPECT_EQ (header.exitCode, 0) << header.output;
        const auto size = juce::StringArray::fromTokens (header.output.trim(), " ", "");
        // Exactly two numbers are needed, as in "256 256", before the fields may be indexed.
        ASSERT_EQ (size.size(), 2) << header.output;
        // Every drawn picture is 256 x 256; the default cover is the program's own picture.
        const bool defaultCover = file.getFileName() == MediaEntry::defaultCoverFileName;
        EXPECT_EQ (size[0], defaultCover ? "512" : "256");
        // Pictures must be square, so the expected width settles the height too.
        EXPECT_EQ (size[0], size[1]);
    }
}

TEST_F (FactoryContentTest, EveryPictureIsADrawingOfItsOwn)
{
    // Two limits, both to be passed by every pair, measured by image_distance.py (its own PNG
    // reader): more than 15 % of the pixels differ clearly in colour (a copy, or a picture that
    // differs only in a corner, does not), and the 64-bit perceptual hashes differ in at least 12
    // bits. Unrelated pictures differ in about 32; the same drawing recoloured keeps its
    // structure and stayed within 6 bits when the covers were one ring picture recoloured.
    constexpr double minimumShare = 0.15;
    // Lies between the two cases described above: well over the 6 bits of a recoloured drawing and
    // well under the 32 or so of unrelated ones.
    constexpr int minimumHashBits = 12;

    const auto run = test::runPython ({ juce::String (SOLVANE_TEST_SOURCE_DIR) + "/image_distance.py",
                                        content().getChildFile ("Images").getFullPathName() }, 120000);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const int pictures = filesBelow ("Images", "*.png").size();
    int pairs = 0;
    for (const auto& line : juce::StringArray::fromLines (run.output.trim()))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // A line holds the two picture names, the share of differing pixels and the number of
        // differing hash bits, separated by tabs because file names may contain blanks.
        ASSERT_EQ (fields.size(), 4) << line;
        ++pairs;
        EXPECT_GT (fields[2].getDoubleValue(), minimumShare) << fields[0] << " and " << fields[1];
        EXPECT_GE (fields[3].getIntValue(), minimumHashBits) << fields[0] << " and " << fields[1];
    }
    // Each unordered pair has to be measured once: four pictures need 4 x 3 / 2 = 6 lines. A
    // picture the script left out would otherwise go unnoticed.
    EXPECT_EQ (pairs, pictures * (pictures - 1) / 2);
}

TEST_F (FactoryContentTest, EveryPresetAndSongHasAPictureOfItsOwnAndEveryPictureServesOne)
{
    // The items and the cover each names: presets, songs and the template a new song starts from.
    std::map<juce::String, juce::StringArray> itemsByCover;
    // Groups the items by cover, so a cover used twice shows up as one key with two paths.
    for (const auto& [file, tree] : loadPresets())
        itemsByCover[PresetEntry (tree).getCoverImageRef()].add (relativePath (file));

    auto songs = filesBelow ("Songs", "*.veltsong");
    songs.add (content().getChildFile ("Songs/Pelund.defaultsong"));
    for (const auto& file : songs)
    {
        SongEntry song;
        ASSERT_TRUE (song.load (file).wasOk()) << relativePath (file);
        itemsByCover[song.getCoverImageRef()].add (relativePath (file));
    }

    for (const auto& [cover, items] : itemsByCover)
    {
        EXPECT_TRUE (cover.isNotEmpty()) << items.joinIntoString (", ") << " name no cover";
        // The message lists all items that share the cover, which shows what to change when a new
        // preset reuses a picture.
        EXPECT_EQ (items.size(), 1) << cover << " is the cover of " << items.joinIntoString (", ");
    }

    // Only the stock images the image selector offers and the sample importer's own cover are
    // the picture of no factory item.
    for (const auto& picture : filesBelow ("Images", "*.png"))
    {
        const auto name = picture.getFileName();
        // The default cover bears a stock name too but is not skipped, so some preset or song has
        // to use it.
        if (name.startsWith ("StockArt") && name != MediaEntry::defaultCoverFileName)
            continue;
        if (name.startsWith ("User_"))
            continue;
        // count() looks the name up without adding it to the map. Together with the check above, a
        // picture found here serves exactly one item.
        EXPECT_EQ (itemsByCover.count (name), 1u) << name << " is the picture of no preset or song";
    }
}

TEST_F (FactoryContentTest, TheImagesFolderHoldsTheElevenStockImages)
{
    juce::StringArray words;

    // Cuts the name at its last underscore and then drops the prefix, so a file called
    // StockArtTea_ plus its id leaves "Tea".
    for (const auto& file : filesBelow ("Images", "StockArt*.png"))
        words.add (file.getFileNameWithoutExtension().upToLastOccurrenceOf ("_", false, false).fromFirstOccurrenceOf ("StockArt", false, false));

    words.sort (false);
    // The lists are compared whole, so a missing image fails, and so does an extra one or a second
    // image with the same word.
    EXPECT_EQ (words, juce::StringArray ({ "Abstract", "Button", "Darts", "Kiru", "Marble", "Moon", "Peppermint",
                                           "Persimmon", "Tea", "Tennis", "Wood" }));
}
