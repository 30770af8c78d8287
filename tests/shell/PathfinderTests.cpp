/*
 * Checks where the application's folders and files lie, which calls create them and what happens
 * when something is in the way. The fixture gives each test a fresh root and points the base
 * folders into it, so paths can be compared relative to that root. Many checks are about side
 * effects: whether a getter left a folder, an empty file or nothing behind, and whether a user's
 * file survived. The last two tests do without the fixture and change environment variables
 * themselves to reach the defaults.
 */
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    struct PathfinderTest : ::testing::Test
    {
        // Must stay above overrides, which is built from its path and has to be destroyed first.
        test::ScopedTestFolder root;
        test::ScopedFolderOverrides overrides { root.get() };

        juce::String relative (const juce::File& file) const   { return file.getRelativePathFrom (root.get()); }
    };

}

TEST_F (PathfinderTest, ApplicationFilesLiveUnderTheOverriddenBases)
{
    // madeItself separates the getters that create what they return from those that create only
    // the parent folder. The calls run while the table is built, before the first check, so a
    // folder made for one row is already there for the others.
    struct Case { juce::File file; const char* path; bool madeItself; };
    const Case cases[] = {
        { Pathfinder::getAppDocumentsFolder(),    "Documents/Veltrano/Kiru", true },
        { Pathfinder::getDebugLogFile(),          "Documents/Veltrano/Kiru/KiruDebugLog.txt", false },
        { Pathfinder::getFirmwareUpdateLogFile(), "Documents/Veltrano/Kiru/KiruFWUpdateLog.txt", false },
        { Pathfinder::getAppPropertiesFile(),     "Documents/Veltrano/Kiru/app.properties", false },
        { Pathfinder::getAudioPropertiesFile(),   "Documents/Veltrano/Kiru/audio.properties", false },
        { Pathfinder::getUpdateUtilitiesFolder(), "Public/Veltrano/Kiru/UpdateUtilities", true },
        { Pathfinder::getTempUpdateFolder(),      "Temp/Update", true },
        { Pathfinder::getTempRecordFolder(),      "Temp/Record", true },
        { Pathfinder::getTempContentFile ("bundle.zip"), "Temp/TempContent/bundle.zip", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (relative (c.file), c.path);
        EXPECT_TRUE (c.file.getParentDirectory().isDirectory());
        EXPECT_EQ (c.file.exists(), c.madeItself);
    }

    EXPECT_TRUE (Pathfinder::getTempContentFile ("bundle.zip").existsAsFile());
    EXPECT_EQ (Pathfinder::getTempContentFile ("bundle.zip").getSize(), 0);

    const auto images = Pathfinder::getImagesFolders();
    ASSERT_EQ (images.size(), 2);
    EXPECT_EQ (relative (images[0]), "Public/Veltrano/Common/Images");
    EXPECT_EQ (relative (images[1]), "Documents/Veltrano/Common/Images");
    // Only the folder above is made, so a caller cannot count on the images folder being there.
    EXPECT_TRUE (images[0].getParentDirectory().isDirectory());
    EXPECT_FALSE (images[0].exists());
}

TEST_F (PathfinderTest, MakerFolders)
{
    // The first argument picks the base, 0 for the public documents and 1 for the user's own,
    // while 2 gives an empty File. An empty name stops at the maker folder itself.
    EXPECT_EQ (relative (Pathfinder::getMakerFolder (0, "Common")), "Public/Veltrano/Common");
    EXPECT_EQ (relative (Pathfinder::getMakerFolder (1, {})), "Documents/Veltrano");
    EXPECT_TRUE ((root / "Documents/Veltrano").isDirectory());
    EXPECT_EQ (Pathfinder::getMakerFolder (2, "Common"), juce::File());
}

TEST_F (PathfinderTest, AFileInTheWayIsLoggedAndKept)
{
    (root / "Documents/Veltrano").createDirectory();
    (root / "Documents/Veltrano/Kiru").replaceWithText ("mine");

    test::ScopedLogCapture log;
    // The path comes back although a plain file holds it, so a caller learns of the trouble from
    // the log or from ensureDirectoryExists(), not from the returned value.
    const auto folder = Pathfinder::getAppDocumentsFolder();

    EXPECT_EQ (relative (folder), "Documents/Veltrano/Kiru");
    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (folder.loadFileAsString(), "mine");
    EXPECT_TRUE (log.contains ("(Pathfinder) -> Failed to create " + folder.getFullPathName()));
    EXPECT_FALSE (Pathfinder::ensureDirectoryExists (folder));
}

TEST_F (PathfinderTest, StartupFoldersMoveAFileAsideInsteadOfDeletingIt)
{
    const auto common = Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common");
    const auto songs = common.getChildFile ("Songs");
    songs.replaceWithText ("a user's notes");

    ASSERT_TRUE (Pathfinder::ensureStartupFolder (songs).wasOk());
    EXPECT_TRUE (songs.isDirectory());

    juce::Array<juce::File> files;
    // findFiles skips the new Songs folder, so the one file found is the one moved aside, whatever
    // its new name.
    for (const auto& entry : juce::RangedDirectoryIterator (common, false, "*", juce::File::findFiles))
        files.add (entry.getFile());
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].loadFileAsString(), "a user's notes");

    EXPECT_TRUE (Pathfinder::ensureStartupFolder (songs).wasOk());   // already there
    EXPECT_TRUE (Pathfinder::ensureStartupFolder ({}).failed());
}

TEST_F (PathfinderTest, WritableChecksNameWhatIsInTheWay)
{
    (root / "aFile").replaceWithText ("in the way");
    (root / "aFolder").createDirectory();
    (root / "existing.txt").replaceWithText ("kept");

    // For "aFile/below/deep" the reason names aFile, the thing that is in the way, and not the
    // path asked for. An ok Result has an empty message, so {} fits the writable rows and one
    // comparison serves the whole table.
    struct Case { const char* name; const char* path; bool asFolder; bool writable; juce::String reason; };
    const Case cases[] = {
        { "missing folder is made",     "new/deeper",       true,  true,  {} },
        { "file in the folder's place", "aFile",            true,  false, (root / "aFile").getFullPathName() + " is a file, not a folder" },
        { "file above the folder",      "aFile/below/deep", true,  false, (root / "aFile").getFullPathName() + " is a file, not a folder" },
        { "new file",                   "fresh.txt",        false, true,  {} },
        { "existing file",              "existing.txt",     false, true,  {} },
        { "folder in a file's place",   "aFolder",          false, false, "a folder is in its place" },
        { "file below a file",          "aFile/log.txt",    false, false, (root / "aFile").getFullPathName() + " is a file, not a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = root / c.path;
        const auto result = c.asFolder ? Pathfinder::checkFolderWritable (path) : Pathfinder::checkWritable (path);
        EXPECT_EQ (result.wasOk(), c.writable);
        EXPECT_EQ (result.getErrorMessage(), c.reason);

        // Checking a folder also creates it with its missing parents: neither level of
        // "new/deeper" is there beforehand.
        if (c.writable && c.asFolder)
        {
            EXPECT_TRUE (path.isDirectory());
        }
    }

    EXPECT_EQ ((root / "existing.txt").loadFileAsString(), "kept");
    EXPECT_EQ ((root / "aFile").loadFileAsString(), "in the way");
    // The search is recursive and does not ignore hidden files, so a probe with a leading dot
    // would be found in a subfolder too.
    EXPECT_FALSE (root.get().findChildFiles (juce::File::findFiles, true, ".write-check*").size() > 0) << "no probe is left";
    EXPECT_TRUE (Pathfinder::checkFolderWritable ({}).failed());
    EXPECT_TRUE (Pathfinder::checkWritable ({}).failed());
}

TEST_F (PathfinderTest, AnUnwritablePathIsReportedOnStderrAndInTheLog)
{
    const auto path = root / "blocked";
    test::ScopedLogCapture log;

    ::testing::internal::CaptureStderr();
    Pathfinder::reportUnwritable (path, "a reason");
    const juce::String errors (::testing::internal::GetCapturedStderr());

    const auto line = "Cannot write \"" + path.getFullPathName() + "\": a reason";
    // Compared whole, so stderr may hold this one line and nothing else, while the log puts the
    // class name in front of it.
    EXPECT_EQ (errors, line + "\n");
    EXPECT_TRUE (log.contains ("(Pathfinder) -> " + line));
}

TEST_F (PathfinderTest, ContentSubfolders)
{
    const auto parent = root / "Content";

    // The last argument says whether to create the folder. With false not even the parent may
    // appear, which the next check relies on.
    EXPECT_EQ (relative (Pathfinder::getSongsFolder (parent, false)), "Content/Songs");
    EXPECT_FALSE (parent.exists());

    struct Case { int part; const char* path; };
    const Case cases[] = { { 0, "Content/Presets/Drum" }, { 1, "Content/Presets/Bass" }, { 2, "Content/Presets/Chord" },
                           { 3, "Content/Presets/Lead" } };
    for (const auto& c : cases)
    {
        const auto folder = Pathfinder::getModePresetsFolder (parent, c.part, true);
        EXPECT_EQ (relative (folder), c.path);
        EXPECT_TRUE (folder.isDirectory());
    }

    const auto other = root / "Other";
    // With creation asked for, the Presets folder is made even for a part out of range, although
    // the result is an empty File. Without it, as for -1 below, nothing is left behind.
    EXPECT_EQ (Pathfinder::getModePresetsFolder (other, 4, true), juce::File());
    EXPECT_TRUE (other.getChildFile ("Presets").isDirectory());
    EXPECT_EQ (Pathfinder::getModePresetsFolder (root / "Third", -1, false), juce::File());
    EXPECT_FALSE ((root / "Third").exists());

    EXPECT_EQ (relative (Pathfinder::getSamplePoolsSubfolder (parent, "User", true)), "Content/SamplePools/User");
    EXPECT_TRUE (parent.getChildFile ("SamplePools/User").isDirectory());
    // An empty name gives the SamplePools folder itself.
    EXPECT_EQ (relative (Pathfinder::getSamplePoolsSubfolder (parent, {}, false)), "Content/SamplePools");
    EXPECT_EQ (relative (Pathfinder::getSamplePoolsFolder (parent)), "Content/SamplePools");
    EXPECT_EQ (relative (Pathfinder::getImagesFolder (parent)), "Content/Images");
    EXPECT_EQ (relative (Pathfinder::getChildFolder (parent, "Covers", true)), "Content/Covers");
    EXPECT_TRUE (parent.getChildFile ("Covers").isDirectory());
}

TEST (Pathfinder, DevicePresetPaths)
{
    // Parts outside 0 to 3 fall back to Drum here, as 4, -1 and 99 show, unlike
    // getModePresetsFolder(), which answers 4 and -1 with an empty File.
    const std::pair<int, const char*> cases[] = { { 0, "/Presets/Drum" }, { 1, "/Presets/Bass" }, { 2, "/Presets/Chord" },
                                                  { 3, "/Presets/Lead" }, { 4, "/Presets/Drum" }, { -1, "/Presets/Drum" },
                                                  { 99, "/Presets/Drum" } };
    for (const auto& [part, path] : cases)
        EXPECT_EQ (Pathfinder::getDevicePresetsPath (part), path) << part;
}

TEST (SystemFolders, DefaultTemporaryFolderIsPrivate)
{
    test::ScopedTestFolder systemTemp;
    // The override has to go for the default to be reached, and TMPDIR is led into the test's own
    // folder so that the chmod and the link below stay out of the real temporary folder. Both
    // values are kept to be put back at the end.
    const auto savedTemp = juce::SystemStats::getEnvironmentVariable ("SOLVANE_TEMP_DIR", {});
    const auto savedTmpDir = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    ::unsetenv ("SOLVANE_TEMP_DIR");
    ::setenv ("TMPDIR", systemTemp.get().getFullPathName().toRawUTF8(), 1);

    const auto expected = systemTemp / ("solvane-" + juce::String ((int) ::getuid()));

    // A loose folder of our own is tightened; a link planted under the name is refused.
    expected.createDirectory();
    ::chmod (expected.getFullPathName().toRawUTF8(), 0777);
    // The call itself must bring the mode from 0777 down to 0700, which the stat below reads back.
    EXPECT_EQ (SystemFolders::getTemporaryFolder(), expected);

    struct stat info {};
    ASSERT_EQ (::stat (expected.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    expected.deleteRecursively();
    (systemTemp / "elsewhere").createDirectory();
    // The link leads to a folder of the same user, so an owner check that followed it would pass.
    // The refusal has to rest on its being a link.
    ASSERT_TRUE ((systemTemp / "elsewhere").createSymbolicLink (expected, true));
    test::ScopedLogCapture log;
    EXPECT_EQ (SystemFolders::getTemporaryFolder(), juce::File());
    EXPECT_TRUE (log.contains ("(SystemFolders) -> Refused the temporary folder " + expected.getFullPathName()));
    // The refusal carries over: no Record path is built on the empty File.
    EXPECT_EQ (Pathfinder::getTempRecordFolder(), juce::File());

    ::setenv ("SOLVANE_TEMP_DIR", savedTemp.toRawUTF8(), 1);
    ::setenv ("TMPDIR", savedTmpDir.toRawUTF8(), 1);
}

TEST (SystemFolders, PublicDocumentsFallBackToTheUserDataFolder)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("SOLVANE_PUBLIC_DOCUMENTS_DIR", {});
    ::unsetenv ("SOLVANE_PUBLIC_DOCUMENTS_DIR");
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // The expected folder is taken from the environment the test runs in, with nothing appended to
    // it.
    EXPECT_EQ (SystemFolders::getPublicDocumentsFolder(), juce::File (dataHome));

    ::setenv ("SOLVANE_PUBLIC_DOCUMENTS_DIR", saved.toRawUTF8(), 1);
}
