/*
 * Starts device instances on a private set of folders and checks what start-up leaves behind:
 * unpacked factory files, the user's folders, filled libraries, tool folders and the firmware
 * update service. Several tests build a ZIP archive in memory and hand it to start(), which runs
 * five start-up steps in order, then look at the disk or the instance. The update service is one
 * object for the whole process and the root trees carry settings, so a test that starts more than
 * once drops the instance, deletes the service and replaces both trees in between. The
 * parameterised cases call the unpacking directly, without an instance.
 */
#include "InstanceFixture.h"

#include "library/PresetEntry.h"
#include "library/SongEntry.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"

using namespace instances_test;

namespace
{
    // Both are written as 32 hex digits without dashes, the form juce::Uuid reads and prints, so
    // the same text serves in a file name and as the entry's uuid.
    const juce::String presetUuid { "0123456789abcdef0123456789abcdef" };
    const juce::String songUuid { "fedcba9876543210fedcba9876543210" };

    // The text has to come out the same on each call: the restore test compares a file unpacked
    // from one call with the result of a later one.
    juce::String presetText()
    {
        PresetEntry preset (KiruMode::Drums);
        preset.setName ("Kiru");
        preset.setUuid (juce::Uuid (presetUuid));
        return MediaEntry::toFileText (preset.getTree());
    }

    juce::String songText()
    {
        SongEntry song;
        song.setName ("Factory Song");
        song.setUuid (juce::Uuid (songUuid));
        return MediaEntry::toFileText (song.getTree());
    }

    /** A bundle in the factory layout. */
    juce::MemoryBlock factoryBundle()
    {
        // Seven entries but six files: "Presets/Bass/" ends with a slash and has no content, so it
        // stands for an empty folder. Both song entries carry the same text and therefore the same
        // uuid. The picture and notes.txt show that files are unpacked whatever their content or
        // place.
        return makeBundle ({
            { "Presets/Drum/Kiru_" + presetUuid + ".veltpreset", presetText() },
            { "Presets/Bass/", {} },
            { "Songs/Factory Song_" + songUuid + ".veltsong", songText() },
            { "Songs/Pelund.defaultsong", songText() },
            { "SamplePools/VeltranoBasic/readme.txt", "samples" },
            { "Images/Cover_" + songUuid + ".png", "not really a picture" },
            { "notes.txt", "unrelated" },
        });
    }

    class FactoryContentTest : public InstanceTest
    {
    protected:
        /** Registers an instance the way the registry does, with a UI instance. */
        std::unique_ptr<RecordingPelundInstance> start (const juce::MemoryBlock* bundle)
        {
            // The instance keeps a reference to calls and the bare bundle pointer. A caller's
            // bundle must therefore outlive the instance, which the tests ensure by declaring it
            // first.
            auto instance = std::make_unique<RecordingPelundInstance> ([] { return idleLinkOptions(); }, calls, bundle);
            instance->initialise (persistentRoot, runtimeRoot);
            instance->attachAppProperties();
            instance->createComm();
            instance->startFirmwareUpdateCheck();
            instance->createMediaManagers();
            return instance;
        }

        // Factory content is unpacked below the public folder, while the user's own empty folders
        // are made below the documents folder. Both roots come from the fixture's overrides, not
        // from the real account.
        juce::File publicCommon() const     { return overrides.publicDocuments.getChildFile ("Veltrano/Common"); }
        juce::File userCommon() const       { return overrides.documents.getChildFile ("Veltrano/Common"); }

        /** Every file below the folder, relative and sorted, as find lists them. */
        static juce::StringArray findFiles (const juce::File& root)
        {
            // %P prints the path without the starting folder, which gives the same form as an
            // archive's entry names. The last newline is trimmed, as it would otherwise add an
            // empty element to the list.
            const auto result = test::runProcess ({ "find", root.getFullPathName(), "-type", "f", "-printf", "%P\\n" });
            auto lines = juce::StringArray::fromLines (result.output.trimEnd());
            lines.sort (false);
            return lines;
        }

        /** The file entries of an archive as unzip lists them, sorted. */
        static juce::StringArray unzipFileEntries (const juce::MemoryBlock& archive, const juce::File& scratch)
        {
            // unzip reads from disk, so the archive is first written to the scratch folder, which
            // the caller has to create. Using an outside tool keeps the expected list independent
            // of the unpacking code under test.
            const auto zipFile = scratch.getChildFile ("bundle.zip");
            zipFile.replaceWithData (archive.getData(), archive.getSize());
            const auto result = test::runProcess ({ "unzip", "-Z1", zipFile.getFullPathName() });
            juce::StringArray names;
            // The listing has one name per line and includes folder entries, which end with a
            // slash. They are dropped because findFiles lists plain files only; the factory
            // bundle's seven entries become six names.
            for (const auto& line : juce::StringArray::fromLines (result.output.trimEnd()))
                if (line.isNotEmpty() && ! line.endsWithChar ('/'))
                    names.add (line);
            names.sort (false);
            return names;
        }

        juce::StringArray calls;
    };
}

// Compares the disk with the archive in both directions: a missing file and an extra one each make
// the two sorted lists differ.
TEST_F (FactoryContentTest, FirstStartUnpacksTheBundleAndMakesTheUserFolders)
{
    const auto bundle = factoryBundle();
    auto instance = start (&bundle);

    const auto scratch = folder / "scratch";
    scratch.createDirectory();
    const auto expected = unzipFileEntries (bundle, scratch);
    // Stops the test if the listing itself failed, since two empty lists would compare as equal
    // below.
    ASSERT_EQ (expected.size(), 6);
    EXPECT_EQ (findFiles (publicCommon()), expected);
    EXPECT_TRUE (publicCommon().getChildFile ("Presets/Bass").isDirectory());

    // The user's folders must exist and be empty, which shows that factory files are not copied
    // into them.
    for (const auto* name : { "Songs", "Presets" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (userCommon().getChildFile (name).isDirectory());
        EXPECT_EQ (userCommon().getChildFile (name).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (FactoryContentTest, TheProgramsOwnBundleIsUnpackedIntoThePublicFolder)
{
    // Uses the plain class and repeats the steps of start() by hand, because the recording class
    // overrides getContentBundle() and would hide the bundle built into the program.
    PelundDeviceInstance instance ([] { return idleLinkOptions(); });
    instance.initialise (persistentRoot, runtimeRoot);
    instance.attachAppProperties();
    instance.createComm();
    instance.startFirmwareUpdateCheck();
    instance.createMediaManagers();

    const auto bytes = instance.getContentBundle();
    // An empty bundle ends the test here, before its bytes are copied and listed.
    ASSERT_GT (bytes.size, 0u);
    const juce::MemoryBlock bundle (bytes.data, bytes.size);
    const auto scratch = folder / "scratch";
    scratch.createDirectory();

    const auto expected = unzipFileEntries (bundle, scratch);
    EXPECT_GT (expected.size(), 0);
    EXPECT_EQ (findFiles (publicCommon()), expected);

    // The comparison above only shows that the disk matches the archive. These checks look at the
    // content itself: at least four presets directly in each part's folder, and two files expected
    // under fixed names.
    for (const auto* part : { "Bass", "Chord", "Drum", "Lead" })
    {
        SCOPED_TRACE (part);
        EXPECT_GE (publicCommon().getChildFile ("Presets").getChildFile (part)
                       .findChildFiles (juce::File::findFiles, false, "*.veltpreset").size(), 4);
    }

    EXPECT_TRUE (publicCommon().getChildFile ("Songs/Pelund.defaultsong").existsAsFile());
    EXPECT_TRUE (publicCommon().getChildFile ("Images/StockArtKiru_8224e32e548046ebb6842619d5dbaae6.png").existsAsFile());
}

TEST_F (FactoryContentTest, TheLibrariesFillFromTheScans)
{
    const auto bundle = factoryBundle();
    auto instance = start (&bundle);

    // Asks the library again on each call, so the wait below sees the list as it is at that moment
    // and not an early copy.
    const auto drums = [&] { return instance->getPresetLibrary().getListForMode (KiruMode::Drums); };
    // The libraries fill while messages are dispatched, so the test pumps the message loop until
    // both scans have delivered. It asserts, as the lines below read the first element of each
    // list.
    ASSERT_TRUE (test::pumpMessagesUntil ("the libraries' scans", [&] { return drums().getNumChildren() == 1
                                                                              && instance->getSongManager()->getLibrary().getNumSongs() == 1; }));
    EXPECT_EQ (drums().getChild (0)["name"].toString(), "Kiru");
    EXPECT_EQ (instance->getSongManager()->getLibrary().getSongAt (0)["name"].toString(), "Factory Song");
    // The locations must lead from each uuid to a file on disk, which is separate from the entry
    // being listed in its library.
    EXPECT_TRUE (instance->getPresetLocations().hasLocalFile (juce::Uuid (presetUuid)));
    EXPECT_TRUE (instance->getSongLocations().hasLocalFile (juce::Uuid (songUuid)));

    // The tuning library was filled once.
    EXPECT_EQ (instance->getTuningLibrary().getTree().getNumChildren(),
               makeBuiltInTuningLibraryTree().getNumChildren());
}

// Covers the two ways a factory file can differ at the next start: other content in the song,
// which must be overwritten, and a missing preset, which must be made again.
TEST_F (FactoryContentTest, AnEditedOrDeletedFactoryFileIsRestoredAtTheNextStart)
{
    const auto bundle = factoryBundle();
    // Ends the first run completely. The instance goes first and the process-wide service after
    // it, so the second start makes its own.
    start (&bundle).reset();
    FirmwareUpdaterService::deleteInstance();

    const auto song = publicCommon().getChildFile ("Songs/Factory Song_" + songUuid + ".veltsong");
    const auto preset = publicCommon().getChildFile ("Presets/Drum/Kiru_" + presetUuid + ".veltpreset");
    // Read from disk after the first start, so the later comparison is with what unpacking really
    // wrote.
    const auto original = song.loadFileAsString();
    ASSERT_TRUE (song.replaceWithText ("edited by the user"));
    ASSERT_TRUE (preset.deleteFile());

    // New trees leave the second start nothing remembered from the first, as assigning a ValueTree
    // points the member at another node and does not clear the old one.
    persistentRoot = juce::ValueTree ("PersistentRoot");
    runtimeRoot = juce::ValueTree ("RuntimeRoot");
    auto second = start (&bundle);

    EXPECT_EQ (song.loadFileAsString(), original);
    EXPECT_EQ (preset.loadFileAsString(), presetText());
}

TEST_F (FactoryContentTest, WithoutABundleStartUpGoesOnAndTheUserFoldersAreMade)
{
    // The capture has to exist before start(), as the message is logged during the start-up steps.
    test::ScopedLogCapture log;
    auto instance = start (nullptr);

    EXPECT_TRUE (log.contains ("Content bundle is invalid"));
    EXPECT_TRUE (userCommon().getChildFile ("Songs").isDirectory());
    // The managers belong to the last start-up step, so finding both shows that the missing bundle
    // did not cut the sequence short.
    EXPECT_NE (instance->getSongManager(), nullptr);
    EXPECT_NE (instance->getSampleManager(), nullptr);
}

//==================================================================================================
// The unpacking alone

struct UnpackCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::pair<juce::String, juce::String>> entries;
    bool succeeds;
    // A part of the expected error message, read only when succeeds is false.
    const char* failureContains;
};

class UnpackContentBundle : public InstanceTest, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P (UnpackContentBundle, WritesNothingOutsideTheTarget)
{
    const auto& c = GetParam();
    // Two levels deep, so that climbing paths end where the test can look. "../escaped.txt" and
    // "Songs/../../escaped.txt" would both land in outer, and "../../escaped.txt" in the test's
    // folder itself.
    const auto target = folder / "outer/target";
    ASSERT_TRUE (target.createDirectory());
    const auto bundle = makeBundle (c.entries);

    const auto result = KiruDeviceInstance::unpackContentBundle (bundle.getData(), bundle.getSize(), target);

    EXPECT_EQ (result.wasOk(), c.succeeds) << result.getErrorMessage();
    if (! c.succeeds)
    {
        EXPECT_TRUE (result.getErrorMessage().contains (c.failureContains)) << result.getErrorMessage();
    }

    // Nothing beside the target, in the folder above it or at an absolute path.
    const auto outer = (folder / "outer").findChildFiles (juce::File::findFilesAndDirectories, false);
    // The search is not recursive, so the one result is the target folder; an escaped file beside
    // it would make two.
    EXPECT_EQ (outer.size(), 1);
    EXPECT_FALSE (juce::File ("/tmp/solvane-escaped-entry.txt").exists());
    EXPECT_FALSE ((folder / "escaped.txt").exists());
}

// One good archive, four with a path leading out of the target, and one without entries. In
// "parentOfTarget" a harmless entry comes first, so one bad entry must fail the whole call.
// "noEntries" still has bytes, the ZIP end record, yet must give the same message as no bytes at
// all.
INSTANTIATE_TEST_SUITE_P (Cases, UnpackContentBundle, ::testing::Values (
    UnpackCase { "factoryLayout",   { { "Songs/a.veltsong", "a" }, { "Presets/Lead/b.veltpreset", "b" } }, true, "" },
    UnpackCase { "parentOfTarget",  { { "Songs/a.veltsong", "a" }, { "../escaped.txt", "x" } }, false, "outside" },
    UnpackCase { "twoLevelsUp",     { { "../../escaped.txt", "x" } }, false, "outside" },
    UnpackCase { "throughSubfolder", { { "Songs/../../escaped.txt", "x" } }, false, "outside" },
    UnpackCase { "absolutePath",    { { "/tmp/solvane-escaped-entry.txt", "x" } }, false, "outside" },
    UnpackCase { "noEntries",       {}, false, "Content bundle is invalid" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Null data with size zero must give the plain error result. The message is compared in full here,
// while the cases above look for a part of it.
TEST_F (InstanceTest, UnpackingNoBytesIsAnInvalidBundle)
{
    const auto result = KiruDeviceInstance::unpackContentBundle (nullptr, 0, folder.get());
    EXPECT_EQ (result.getErrorMessage(), "Content bundle is invalid");
}

TEST_F (FactoryContentTest, EveryStartUnpacksTheFiveToolArchivesWithoutAnError)
{
    const auto utilities = Pathfinder::getUpdateUtilitiesFolder();
    const char* const folders[] = { "veltrano_esp32v4_programmer", "dfu-util-win", "capsense", "kiruFw", "nxp" };

    // The second round unpacks over the files the first one left, since the utilities folder is
    // not cleared in between.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        test::ScopedLogCapture log;
        start (nullptr).reset();

        // These runs have no content bundle, which is logged too, so that message must not carry
        // this error prefix. The prefix is reserved here for failures of the start-up work itself.
        for (const auto& line : log.lines())
            EXPECT_FALSE (line.contains ("(KiruDeviceInstance) -> ERROR: ")) << line;

        for (const auto* name : folders)
            EXPECT_TRUE (utilities.getChildFile (name).isDirectory()) << name;

        EXPECT_TRUE (utilities.getChildFile ("capsense/pelund_capsense_bootloader_0.2.0.exe").hasReadAccess());
        EXPECT_TRUE (utilities.getChildFile ("dfu-util-win/dfu-util.exe").existsAsFile());

        // Without this the next round would get the service of the first one, as it is made once
        // and then handed out again.
        FirmwareUpdaterService::deleteInstance();
        persistentRoot = juce::ValueTree ("PersistentRoot");
        runtimeRoot = juce::ValueTree ("RuntimeRoot");
    }
}

TEST_F (FactoryContentTest, TheUpdateServiceIsMadeAtRegistrationWithTheUpdateUtilitiesFolder)
{
    // Checked before the start, so that a thread left by an earlier test is not taken for one
    // started here.
    EXPECT_FALSE (FirmwareUpdaterService::isUpdateThreadRunning());
    auto instance = start (nullptr);

    // Made by the instance already: these arguments are ignored.
    auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});
    // Had the instance not made the service, the empty arguments above would have made it and the
    // folder would not match.
    EXPECT_EQ (service.getUtilitiesFolder(), Pathfinder::getUpdateUtilitiesFolder());
    // No feed is configured: the address stays empty and no job starts (a check stays requested
    // from the start, as the service's first job always reads the feed).
    EXPECT_EQ (service.getFeedAddress(), "");
    EXPECT_FALSE (service.isThreadRunning());
}

// Order of choice: an environment variable that is not empty, then the stored setting with its
// surrounding spaces removed, then no feed.
TEST_F (FactoryContentTest, TheFirmwareFeedIsTheSettingUnlessTheEnvironmentNamesOne)
{
    // A null pointer means not set at all, and an empty string means set but empty. The last case
    // needs the difference: an empty variable must fall through to the setting.
    struct Case { const char* name; const char* stored; const char* environment; const char* expected; };
    const Case cases[] = {
        { "neither",              nullptr,                               nullptr,                               "" },
        { "the setting",          " http://127.0.0.1:9/appcast_fw2.xml ", nullptr,                              "http://127.0.0.1:9/appcast_fw2.xml" },
        { "the environment wins", "https://setting.invalid/appcast_fw2.xml", "http://127.0.0.1:9/appcast_fw2.xml", "http://127.0.0.1:9/appcast_fw2.xml" },
        { "an empty environment", "http://127.0.0.1:9/appcast_fw2.xml",   "",                                   "http://127.0.0.1:9/appcast_fw2.xml" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        persistentRoot = juce::ValueTree ("PersistentRoot");
        runtimeRoot = juce::ValueTree ("RuntimeRoot");

        // Stores the setting where the instance will look, below its type's node in the persistent
        // tree. This has to come before start(), which reads the feed.
        if (c.stored != nullptr)
            persistentRoot.getOrCreateChildWithName ("PelundType", nullptr)
                .getOrCreateChildWithName (KiruAppProperties::Ids::treeType, nullptr)
                .setProperty (KiruAppProperties::Ids::firmwareFeedUrl, c.stored, nullptr);

        // The variable is removed when the case has none, so that a value from the surrounding
        // shell cannot decide the result.
        if (c.environment != nullptr)
            ::setenv (KiruDeviceInstance::firmwareFeedVariable, c.environment, 1);
        else
            ::unsetenv (KiruDeviceInstance::firmwareFeedVariable);

        test::ScopedLogCapture log;
        auto instance = start (nullptr);
        auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});
        EXPECT_EQ (service.getFeedAddress(), c.expected);
        // The two log lines exclude each other. With no feed expected, the first search is for the
        // bare prefix, which must then be absent.
        EXPECT_EQ (log.contains (juce::String ("Firmware feed: ") + c.expected), juce::String (c.expected).isNotEmpty());
        EXPECT_EQ (log.contains ("No firmware feed is set"), juce::String (c.expected).isEmpty());

        ::unsetenv (KiruDeviceInstance::firmwareFeedVariable);
        // A configured feed starts a job on the service's thread. It is given time to end while
        // the service reference is still valid, as deleteInstance() below ends its life.
        test::pumpMessagesUntil ("the update service's thread to end", [&] { return ! service.isThreadRunning(); });
        instance.reset();
        FirmwareUpdaterService::deleteInstance();
    }
}
