/*
 * Checks how volumes are found by label, first on a fake table with fixed entries and then on the
 * system's own lookup. The system tests write a mountinfo file, a folder of by-label links and
 * small FAT images into a temporary folder, so no drive has to be mounted. A label comes from a
 * link to the mounted device or, where there is none, from the file system itself. An environment
 * variable can put a plain folder in place of the system's drives.
 */
#include "FakeVolumeTable.h"
#include "firmware/SystemVolumeTable.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (VolumeTable, FindsTheFirstLabelContainingTheTextCaseCounting)
{
    FakeVolumeTable table;
    // Both b and c contain KIRU2UPDATE. The earlier entry wins, although the later one matches
    // exactly.
    table.set ({ { juce::File ("/media/a"), "" }, { juce::File ("/media/b"), "XKIRU2UPDATEY" },
                 { juce::File ("/media/c"), "KIRU2UPDATE" } });

    struct Case { const char* text; juce::File found; };
    const Case cases[] = {
        { "KIRU2UPDATE", juce::File ("/media/b") },
        { "kiru2update", juce::File() },
        { "",            juce::File() },
        { "KIRU2FALLBK", juce::File() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (table.findVolumeByLabel (c.text), c.found) << c.text;

    EXPECT_TRUE (table.isMounted (juce::File ("/media/c")));
    EXPECT_FALSE (table.isMounted (juce::File ("/media/d")));
    EXPECT_FALSE (table.isMounted (juce::File()));
}

TEST (SystemVolumeTable, UndoesTheEscapesOfMountinfoAndUdev)
{
    struct Case { const char* escaped; const char* plain; bool udev; };
    // Mountinfo writes a backslash and three octal digits, so \040 is 32, a space; udev writes \x
    // and two hex digits. Only two digits count: \x202 is a space followed by the character 2.
    // Sequences that are too short or not numeric stay as they are. The bytes c3 and a9 make one
    // UTF-8 character, so they must be gathered before the text is decoded.
    const Case cases[] = {
        { "/media/user/My\\040Drive", "/media/user/My Drive", false },
        { "tab\\011and\\134back",     "tab\tand\\back",       false },
        { "\\04",                     "\\04",                 false },
        { "KIRU\\x202\\x20UPDATE",    "KIRU 2 UPDATE",        true  },
        { "caf\\xc3\\xa9",            "caf\xc3\xa9",          true  },
        { "slash\\x2fname",           "slash/name",           true  },
        { "\\xzz",                    "\\xzz",                true  },
    };

    for (const auto& c : cases)
    {
        const auto got = c.udev ? SystemVolumeTable::unescapeUdevName (c.escaped) : SystemVolumeTable::unescapeMountField (c.escaped);
        EXPECT_EQ (got, juce::String::fromUTF8 (c.plain)) << c.escaped;
    }
}

namespace
{
    test::ProcessResult makeFatImage (const juce::File& image, const juce::String& label, bool relabel = false)
    {
        juce::StringArray args { SOLVANE_TESTS_DIR "/firmware/make_fat_image.py", image.getFullPathName(), label };

        if (relabel)
            args.add ("relabel");

        return test::runPython (args);
    }

    // With these options blkid prints the bare label and a line end, which trim() removes.
    juce::String blkidLabel (const juce::File& image)
    {
        return test::runProcess ({ "blkid", "-o", "value", "-s", "LABEL", image.getFullPathName() }).output.trim();
    }

    // The name goes unquoted into a shell command, so pass plain program names only.
    bool haveProgram (const juce::String& name)
    {
        return test::runProcess ({ "sh", "-c", "command -v " + name }).exitCode == 0;
    }
}

TEST (SystemVolumeTable, JoinsMountsWithLabelsByDeviceAndProbesTheRest)
{
    test::ScopedTestFolder folder;
    const auto devices = folder / "dev";
    const auto byLabel = folder / "by-label";
    ASSERT_TRUE (devices.createDirectory().wasOk());
    ASSERT_TRUE (byLabel.createDirectory().wasOk());

    // sdz1 and sdz2 have by-label links; the image has none and is probed.
    ASSERT_TRUE (devices.getChildFile ("sdz1").replaceWithText ("not a file system"));
    // The text in these two files holds no label, so the ones expected for them below can only
    // come from the links.
    ASSERT_TRUE (devices.getChildFile ("sdz2").replaceWithText ("not a file system"));
    const auto image = devices.getChildFile ("loop.img");
    const auto made = makeFatImage (image, "KIRU2FALLBK");
    ASSERT_EQ (made.exitCode, 0) << made.output;
    // The file this is called on is the link's target and the argument is the link, whose name
    // carries the label in udev's escaped form.
    ASSERT_TRUE (devices.getChildFile ("sdz1").createSymbolicLink (byLabel.getChildFile ("My\\x20KIRU2UPDATE"), false));
    // udev's links are relative.
    ASSERT_EQ (::symlink ("../dev/sdz2", byLabel.getChildFile ("OTHER").getFullPathName().toRawUTF8()), 0);

    const auto dev = devices.getFullPathName();
    const auto mountInfo = folder / "mountinfo";
    // The number of optional fields before the lone dash varies: one for sdz2, two for sdz1 and
    // none for the image. The file system type and device therefore have to be found from the
    // dash, not by counting fields from the start.
    ASSERT_TRUE (mountInfo.replaceWithText (
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "36 1 8:1 / / rw,relatime shared:1 - ext4 " + dev + "/sdz2 rw\n"
        "90 36 8:17 / /media/user/My\\040Drive rw,nosuid shared:50 master:3 - vfat " + dev + "/sdz1 rw,fmask=0022\n"
        "91 36 7:0 / /media/user/fallback rw - vfat " + dev + "/loop.img rw\n"
        "92 36 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "broken line\n"));

    const SystemVolumeTable table (mountInfo, byLabel);
    const auto volumes = table.listVolumes();

    // Of the six lines, proc and tmpfs name no device path and the broken one has no fields to
    // read. The three others stay in the file's order.
    ASSERT_EQ (volumes.size(), 3u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
    EXPECT_EQ (volumes[0].label, "OTHER");
    EXPECT_EQ (volumes[1].root, juce::File ("/media/user/My Drive"));
    EXPECT_EQ (volumes[1].label, "My KIRU2UPDATE");
    EXPECT_EQ (volumes[2].root, juce::File ("/media/user/fallback"));
    EXPECT_EQ (volumes[2].label, "KIRU2FALLBK");

    // The label is "My KIRU2UPDATE", so this also shows that containing the text is enough.
    EXPECT_EQ (table.findVolumeByLabel ("KIRU2UPDATE"), juce::File ("/media/user/My Drive"));
    EXPECT_EQ (table.findVolumeByLabel ("KIRU2FALLBK"), juce::File ("/media/user/fallback"));
}

TEST (SystemVolumeTable, ReadsTheLabelBlkidReads)
{
    test::ScopedTestFolder folder;

    struct Case { const char* name; juce::String label; bool viaMkfs; };
    const Case cases[] = {
        { "image written here", "KIRU2UPDATE", false },
        { "image made by mkfs.vfat", "KIRU2UPDATE", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both rows share the folder, so each asks for an unused name instead of writing over the
        // other's image.
        const auto image = folder.get().getNonexistentChildFile ("volume", ".img", false);

        if (c.viaMkfs)
        {
            if (! haveProgram ("mkfs.vfat") || ! haveProgram ("fatlabel"))
            {
                std::cout << "mkfs.vfat or fatlabel is not installed (dosfstools): the mkfs case is skipped\n";
                continue;
            }

            // The size counts blocks of 1024 bytes, which makes an 8 MiB image; -C creates the
            // file.
            ASSERT_EQ (test::runProcess ({ "mkfs.vfat", "-C", "-n", c.label, image.getFullPathName(), "8192" }).exitCode, 0);
        }
        else
        {
            ASSERT_EQ (makeFatImage (image, c.label).exitCode, 0);
        }

        EXPECT_EQ (SystemVolumeTable::readVolumeLabel (image), c.label);
        EXPECT_EQ (SystemVolumeTable::readVolumeLabel (image), blkidLabel (image));

        // FAT can hold a label in the boot sector and in a root folder entry. Changing it and
        // reading again shows that the reader follows the one blkid reports, not a stale copy.
        if (c.viaMkfs)
            ASSERT_EQ (test::runProcess ({ "fatlabel", image.getFullPathName(), "KIRU2FALLBK" }).exitCode, 0);
        else
            ASSERT_EQ (makeFatImage (image, "KIRU2FALLBK", true).exitCode, 0);

        EXPECT_EQ (SystemVolumeTable::readVolumeLabel (image), "KIRU2FALLBK");
        EXPECT_EQ (SystemVolumeTable::readVolumeLabel (image), blkidLabel (image));
    }

    // A missing file and one without a file system both give an empty label, so callers need no
    // separate error case.
    EXPECT_EQ (SystemVolumeTable::readVolumeLabel (folder / "missing.img"), "");
    ASSERT_TRUE ((folder / "text.img").replaceWithText ("no file system here"));
    EXPECT_EQ (SystemVolumeTable::readVolumeLabel (folder / "text.img"), "");
}

TEST (SystemVolumeTable, TheVolumesFolderReplacesTheSystemsDrives)
{
    test::ScopedTestFolder folder;
    (folder / "volumes/KIRU2UPDATE").createDirectory();
    (folder / "volumes/USB STICK").createDirectory();
    (folder / "volumes/not-a-drive.txt").replaceWithText ("a file");

    ::setenv (SystemVolumeTable::volumesFolderVariable, (folder / "volumes").getFullPathName().toRawUTF8(), 1);
    // Both tables are built and queried while the variable is set. It is removed before the
    // assertions, because a failing ASSERT leaves the test at once and would keep it set for later
    // tests in the process.
    const auto volumes = SystemVolumeTable().listVolumes();
    const auto found = SystemVolumeTable().findVolumeByLabel ("KIRU2UPDATE");
    ::unsetenv (SystemVolumeTable::volumesFolderVariable);

    // Each subfolder counts as a volume with its own name as the label; the text file beside them
    // does not.
    ASSERT_EQ (volumes.size(), 2u);
    EXPECT_EQ (volumes[0].label, "KIRU2UPDATE");
    EXPECT_EQ (volumes[0].root, folder / "volumes/KIRU2UPDATE");
    EXPECT_EQ (volumes[1].label, "USB STICK");
    EXPECT_EQ (found, folder / "volumes/KIRU2UPDATE");
}
