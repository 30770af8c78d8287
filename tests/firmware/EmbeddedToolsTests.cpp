/*
 * Unpacks the utilities carried in the program into scratch folders and checks what lands on disk:
 * modes, contents, times, and what survives from an earlier unpack. The EmbeddedTools tests go
 * through unpackAll, then inspect, damage or run the result. The EmbeddedArchiveUnzip tests build
 * small zips with makeArchive and pass the bytes straight to unzipEmbeddedArchive, so they can
 * choose entry names, the replace flag and the build time it compares with the folder's. Modes are
 * read as POSIX permission bits and the zips come from a Python script, so both must be available
 * where the tests run.
 */
#include "firmware/EmbeddedTools.h"
#include "firmware/PlaceholderImage.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
    // Entries are written as "path=text" for a file, "path/" for a folder and "path->target" for a
    // symbolic link. A failing script is reported by EXPECT, since ASSERT cannot return from a
    // function with a result, and the caller then goes on with whatever bytes were loaded.
    juce::MemoryBlock makeArchive (const juce::File& folder, const juce::StringArray& entries)
    {
        const auto file = folder.getNonexistentChildFile ("archive", ".zip", false);
        juce::StringArray args { SOLVANE_TESTS_DIR "/firmware/service/make_archive.py", file.getFullPathName() };
        args.addArray (entries);
        const auto made = test::runPython (args);
        EXPECT_EQ (made.exitCode, 0) << made.output;

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // Some tests later require the scratch folder to be completely empty, so the zip must be
        // gone before the unpacking starts.
        file.deleteFile();
        return data;
    }

    // The permission bits, or -1 when the path cannot be read, which equals no real mode and so
    // fails a comparison. lstat does not follow links: a link in place of a folder would report
    // its own mode, not its target's.
    int modeOf (const juce::File& f)
    {
        struct stat s {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &s) == 0 ? (int) (s.st_mode & 07777) : -1;
    }

    // Stops at the first kind that fails and passes its result on, so the kinds after it are not
    // unpacked.
    juce::Result unpackAll (const juce::File& utilities)
    {
        for (int kind = 0; kind < EmbeddedTools::numKinds; ++kind)
            if (auto result = EmbeddedTools::extractEmbeddedUtility (kind, utilities); result.failed())
                return result;

        return juce::Result::ok();
    }

    // Paths relative to the utilities folder. The order matters: tests below pick entries 0 and 2
    // by index.
    const char* const executables[] = {
        "veltrano_esp32v4_programmer/veltrano_esp32v4_programmer.exe",
        "dfu-util-win/dfu-util.exe",
        "capsense/pelund_capsense_bootloader_0.2.0.exe",
    };
}

TEST (EmbeddedTools, AFirstStartMakesTheFiveFoldersAndASecondChangesNothing)
{
    test::ScopedTestFolder folder;
    const auto utilities = folder / "UpdateUtilities";
    ASSERT_TRUE (unpackAll (utilities).wasOk());

    for (const auto* name : { "veltrano_esp32v4_programmer", "dfu-util-win", "capsense", "kiruFw", "nxp" })
        EXPECT_EQ (modeOf (utilities.getChildFile (name)), 0700) << name;

    for (const auto* path : executables)
        EXPECT_EQ (modeOf (utilities.getChildFile (path)), 0700) << path;

    // A data file gets no execute bit: 0600 here against 0700 for the folders and the tools.
    EXPECT_EQ (modeOf (utilities.getChildFile ("nxp/pelund_nxp.bin")), 0600);

    // The first unpack is the baseline; running the same calls over the finished folders must
    // leave an equal snapshot.
    const auto before = test::folderSnapshot (utilities);
    ASSERT_TRUE (unpackAll (utilities).wasOk());
    EXPECT_EQ (test::folderSnapshot (utilities), before);
}

// Covers firmware images in three of the folders, two of them still zipped, so the marker has to
// be recognised in the zip file as it stands.
TEST (EmbeddedTools, EveryImageCarriedIsAPlaceholder)
{
    test::ScopedTestFolder folder;
    ASSERT_TRUE (unpackAll (folder.get()).wasOk());

    for (const auto* path : { "kiruFw/kiru_capsense.cyacd", "kiruFw/kiru_stm32.hex", "kiruFw/kiru_esp32.zip",
                              "nxp/pelund_nxp.bin", "veltrano_esp32v4_programmer/esp32_firmware.zip" })
        EXPECT_TRUE (PlaceholderImage::isPlaceholder (folder.get().getChildFile (path))) << path;
}

TEST (EmbeddedTools, TheSerialPortStandInsSayWhatTheyAreAndFail)
{
    test::ScopedTestFolder folder;
    ASSERT_TRUE (unpackAll (folder.get()).wasOk());

    for (const auto* path : { executables[0], executables[2] })
    {
        const auto run = test::runProcess ({ folder.get().getChildFile (path).getFullPathName(), "/dev/ttyACM0", "file" });
        EXPECT_EQ (run.exitCode, 1) << path;
        EXPECT_TRUE (run.output.contains ("stand-in")) << run.output;
    }
}

TEST (EmbeddedTools, ADeletedFileComesBackAndTheOthersStay)
{
    test::ScopedTestFolder folder;
    ASSERT_TRUE (unpackAll (folder.get()).wasOk());
    const auto removed = folder.get().getChildFile ("kiruFw/kiru_stm32.hex");
    ASSERT_TRUE (removed.deleteFile());
    // Taken after the deletion, so this snapshot has no entry for the removed file.
    auto before = test::folderSnapshot (folder.get());

    ASSERT_TRUE (unpackAll (folder.get()).wasOk());
    auto after = test::folderSnapshot (folder.get());

    EXPECT_TRUE (removed.existsAsFile());
    EXPECT_TRUE (PlaceholderImage::isPlaceholder (removed));
    // The restored file is the one expected addition. Its folder is dropped from both sides as
    // well, because putting a file into a folder changes the folder's own modification time;
    // everything else must match.
    after.erase ("kiruFw/kiru_stm32.hex");
    after.erase ("kiruFw");
    before.erase ("kiruFw");
    EXPECT_EQ (after, before);
}

TEST (EmbeddedTools, AChangedOrMissingExecutableIsPutBackBeforeItRuns)
{
    test::ScopedTestFolder folder;
    ASSERT_TRUE (unpackAll (folder.get()).wasOk());
    const auto tool = folder.get().getChildFile (executables[2]);
    // The tool's text as first unpacked, which every repair below is compared with.
    const auto carried = tool.loadFileAsString();

    struct Case { const char* name; std::function<void()> change; };
    // The cases run in order on the same tool, each starting from what the last repair left. A
    // size comparison alone would miss the first case, and a content comparison alone would miss
    // the third, where the bytes are right and the mode is 0600.
    const Case cases[] = {
        { "same size, other bytes", [&] { tool.replaceWithText (juce::String::repeatedString ("x", carried.length())); } },
        { "longer",                 [&] { tool.appendText ("\necho tampered\n"); } },
        { "execute bit dropped",    [&] { ::chmod (tool.getFullPathName().toRawUTF8(), 0600); } },
        { "deleted",                [&] { tool.deleteFile(); } },
        { "whole folder deleted",   [&] { tool.getParentDirectory().deleteRecursively(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        const auto result = EmbeddedTools::ensureExecutable (folder.get(), executables[2]);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (tool.loadFileAsString(), carried);
        EXPECT_EQ (modeOf (tool), 0700);
    }

    // Neither path is a carried tool: the first names a known folder but an unknown file, the
    // second an unknown folder. Both must fail, since there is nothing to restore them from.
    EXPECT_TRUE (EmbeddedTools::ensureExecutable (folder.get(), "capsense/other.exe").failed());
    EXPECT_TRUE (EmbeddedTools::ensureExecutable (folder.get(), "nowhere/tool.exe").failed());
}

TEST (EmbeddedTools, AnUnknownKindFailsAndTouchesNothing)
{
    test::ScopedTestFolder folder;

    // One value above the range and one below it. Both give the same message, and the utilities
    // folder is not left behind even though it did not exist before.
    for (const int kind : { 5, -1 })
    {
        const auto result = EmbeddedTools::extractEmbeddedUtility (kind, folder / "UpdateUtilities");
        EXPECT_EQ (result.getErrorMessage(), "unknown utility requested");
    }

    EXPECT_FALSE ((folder / "UpdateUtilities").exists());
}

TEST (EmbeddedArchiveUnzip, FollowsTheUnpackingRules)
{
    test::ScopedTestFolder folder;
    const auto archive = makeArchive (folder.get(), { "tool.sh=new", "doc/readme.txt=read me" });
    const auto empty = makeArchive (folder.get(), {});
    // juce::Time counts months from 0, so this is 1 January 2024. The folder times in the table
    // lie a year before and a year after it.
    const juce::Time buildTime (2024, 0, 1, 0, 0);
    ASSERT_TRUE ((folder / "a-file").replaceWithText ("not a folder"));

    // One unpacking: the state of the target before the call, the arguments, and what must be
    // found afterwards. The last two fields are compared only when no error is expected.
    struct Case
    {
        const char* name;
        const juce::MemoryBlock* data;
        bool folderExists;
        juce::Time folderTime;
        bool replace;
        juce::String error;             // empty: success
        bool strayKept, oldToolKept;    // a file only the folder held; an existing tool.sh
    };

    // With replace off, an existing tool.sh keeps "old" while the missing doc/readme.txt is still
    // added. With replace on, the folder's time decides: a 2023 folder is older than the build and
    // is emptied first, so stray.txt goes; a 2025 folder is kept, so stray.txt stays and just the
    // carried files are overwritten.
    const Case cases[] = {
        { "no bytes",                     nullptr,  false, {},                             false, "Unable to find utility", false, false },
        { "no entries",                   &empty,   false, {},                             false, "Zipped FW utility file is empty", false, false },
        { "fresh folder",                 &archive, false, {},                             false, {}, false, false },
        { "existing, no replace",         &archive, true,  juce::Time (2023, 0, 1, 0, 0),  false, {}, true,  true  },
        { "older than the build, replace", &archive, true, juce::Time (2023, 0, 1, 0, 0),  true,  {}, false, false },
        { "newer than the build, replace", &archive, true, juce::Time (2025, 0, 1, 0, 0),  true,  {}, true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Successful cases leave their folder behind, so each case takes a name not yet in use and
        // starts without the files of the one before.
        const auto target = folder.get().getNonexistentChildFile ("tools", {}, false);

        if (c.folderExists)
        {
            ASSERT_TRUE (target.getChildFile ("stray.txt").create().wasOk());
            ASSERT_TRUE (target.getChildFile ("tool.sh").replaceWithText ("old"));
            // Set last, because creating files in the folder moves its modification time to the
            // present, which would make every folder newer than the build.
            ASSERT_TRUE (target.setLastModificationTime (c.folderTime));
        }

        const auto result = c.data == nullptr ? EmbeddedTools::unzipEmbeddedArchive (nullptr, 0, target, c.replace, buildTime)
                                              : EmbeddedTools::unzipEmbeddedArchive (c.data->getData(), c.data->getSize(), target, c.replace, buildTime);

        // A successful juce::Result has an empty message, so this one comparison covers success
        // and failure.
        EXPECT_EQ (result.getErrorMessage(), c.error);

        if (c.error.isNotEmpty())
        {
            EXPECT_FALSE (target.exists());
            continue;
        }

        EXPECT_EQ (target.getChildFile ("stray.txt").exists(), c.strayKept);
        EXPECT_EQ (target.getChildFile ("tool.sh").loadFileAsString(), c.oldToolKept ? "old" : "new");
        EXPECT_EQ (target.getChildFile ("doc/readme.txt").loadFileAsString(), "read me");
        EXPECT_EQ (modeOf (target), 0700);
        EXPECT_EQ (modeOf (target.getChildFile ("doc")), 0700);
    }

    // The parent of this target is an ordinary file, so the folder cannot be created.
    const auto blocked = folder / "a-file/tools";
    EXPECT_EQ (EmbeddedTools::unzipEmbeddedArchive (archive.getData(), archive.getSize(), blocked, false, buildTime).getErrorMessage(),
               "Could not create " + blocked.getFullPathName());

    // The good entry comes first, so a target that does not exist afterwards shows that nothing of
    // the archive stays once a later entry is refused.
    const auto escaping = makeArchive (folder.get(), { "good.txt=fine", "../outside.txt=escaped" });
    const auto refused = EmbeddedTools::unzipEmbeddedArchive (escaping.getData(), escaping.getSize(), folder / "refused", false, buildTime);
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("Could not extract zipped FW utility to " + (folder / "refused").getFullPathName()));
    EXPECT_FALSE ((folder / "outside.txt").exists());
    EXPECT_FALSE ((folder / "refused").exists());
}

TEST (EmbeddedArchiveUnzip, UnpacksFoldersFilesAndTimes)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "tools/capsense";
    // The target's parent does not exist yet either. The entries cover a folder listed before its
    // file, a file at the top, a backslash used as separator, which must become the folder win,
    // and an empty folder whose parent has no entry of its own.
    const auto archive = makeArchive (folder.get(), { "bin/", "bin/flash.sh=#!/bin/sh\necho flash\n", "README.txt=read me",
                                                      "win\\tool.ini=[tool]", "doc/empty/" });

    const auto result = EmbeddedTools::unzipEmbeddedArchive (archive.getData(), archive.getSize(), target, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (target.getChildFile ("bin/flash.sh").loadFileAsString(), "#!/bin/sh\necho flash\n");
    EXPECT_EQ (target.getChildFile ("README.txt").loadFileAsString(), "read me");
    EXPECT_EQ (target.getChildFile ("win/tool.ini").loadFileAsString(), "[tool]");
    EXPECT_TRUE (target.getChildFile ("doc/empty").isDirectory());
    // Month 5 is June. Zip entry times carry no time zone, so the expected noon is taken as local
    // time, which the last argument asks for.
    EXPECT_EQ (target.getChildFile ("README.txt").getLastModificationTime(), juce::Time (2020, 5, 15, 12, 0, 0, 0, true));

    // No temporary file is left beside what was written.
    EXPECT_EQ (target.findChildFiles (juce::File::findFiles, true).size(), 3);
}

TEST (EmbeddedArchiveUnzip, AnEntryThatWouldLandOutsideTheTargetWritesNothingAtAll)
{
    // "sub/../../outside.txt" goes one folder down and two up, ending one above the target. In the
    // last case the second entry's name has no parent step at all: it leaves the target through
    // the link made by the entry before it, so looking at each name by itself would not be enough.
    struct Case { const char* name; juce::StringArray entries; };
    const Case cases[] = {
        { "parent step",             { "good.txt=fine", "../outside.txt=escaped" } },
        { "parent step inside",      { "good.txt=fine", "sub/../../outside.txt=escaped" } },
        { "backslash parent step",   { "good.txt=fine", "..\\outside.txt=escaped" } },
        { "absolute path",           { "good.txt=fine", "/tmp/solvane-unzip-absolute.txt=escaped" } },
        { "symbolic link",           { "good.txt=fine", "link->../outside.txt" } },
        { "link folder then a file", { "good.txt=fine", "dir->..", "dir/outside.txt=escaped" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedTestFolder folder;
        const auto target = folder / "tools";
        const auto archive = makeArchive (folder.get(), c.entries);

        const auto result = EmbeddedTools::unzipEmbeddedArchive (archive.getData(), archive.getSize(), target, true);
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not extract zipped FW utility to ")) << result.getErrorMessage();

        EXPECT_FALSE ((folder / "outside.txt").exists());
        // This path lies outside the scratch folder, so the listing below could not show it.
        EXPECT_FALSE (juce::File ("/tmp/solvane-unzip-absolute.txt").exists());
        // Empty means that neither good.txt nor the target folder itself was left.
        EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    }
}

TEST (EmbeddedArchiveUnzip, AnEntryNameThatIsNotUtf8IsRefusedBeforeItIsRead)
{
    // The names' bytes are broken in place, in the local and the central headers alike.
    for (const auto broken : { (char) 0xe0, (char) 0xff, (char) 0x00 })
    {
        // 0xe0 opens a three-byte sequence but is followed by a plain letter, 0xff does not occur
        // in UTF-8, and a zero byte is refused in the same way.
        test::ScopedTestFolder folder;
        const auto target = folder / "tools";
        auto archive = makeArchive (folder.get(), { "good.txt=fine", "xbad.txt=payload" });
        auto* bytes = static_cast<char*> (archive.getData());
        int patched = 0;

        // The bound keeps the eight compared bytes inside the archive. Changing one byte in place
        // keeps all lengths and offsets right, and the checksum covers the contents rather than
        // the name, so the name is the one thing wrong.
        for (size_t i = 0; i + 8 <= archive.getSize(); ++i)
            if (std::memcmp (bytes + i, "xbad.txt", 8) == 0)
            {
                bytes[i] = broken;
                ++patched;
            }

        // One match in the local header and one in the central directory. Any other count would
        // mean the archive is not broken in the way the test needs.
        ASSERT_EQ (patched, 2);
        const auto result = EmbeddedTools::unzipEmbeddedArchive (archive.getData(), archive.getSize(), target, true);
        EXPECT_EQ (result.getErrorMessage(), "Could not extract zipped FW utility to " + target.getFullPathName()
                                                 + ": an entry's name is not valid UTF-8");
        EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    }
}

TEST (EmbeddedArchiveUnzip, NeverWritesThroughALinkAlreadyInTheTarget)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "tools";
    const auto elsewhere = folder / "elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (target.createDirectory().wasOk());
    // The call is made on the file the link points to; the argument is where the link is created.
    ASSERT_TRUE (elsewhere.createSymbolicLink (target.getChildFile ("bin"), false));
    ASSERT_TRUE ((folder / "victim.txt").replaceWithText ("keep"));
    ASSERT_TRUE ((folder / "victim.txt").createSymbolicLink (target.getChildFile ("file.txt"), false));

    const auto archive = makeArchive (folder.get(), { "file.txt=payload", "bin/flash.sh=payload" });
    // juce::Time() is the start of 1970, so the target counts as newer than the build and is not
    // emptied first. The two links are therefore still there when the entries arrive, one as the
    // file itself and one as a parent folder.
    EXPECT_TRUE (EmbeddedTools::unzipEmbeddedArchive (archive.getData(), archive.getSize(), target, true, juce::Time()).failed());
    EXPECT_FALSE (elsewhere.getChildFile ("flash.sh").exists());
    EXPECT_EQ ((folder / "victim.txt").loadFileAsString(), "keep");
}
