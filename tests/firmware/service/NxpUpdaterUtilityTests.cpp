/*
 * Tests the utility that updates a device by copying an image onto a mounted volume found by its
 * label. A fake volume table takes the place of the system's mounts and the drive is a plain
 * folder, so no device is needed. A test fills the table, calls findUpdateVolume or install, and
 * then checks the collected log and the files in the folder. The table's listing hook lets a test
 * change the volumes in the middle of a running call.
 */
#include "../FakeVolumeTable.h"
#include "firmware/EmbeddedTools.h"
#include "firmware/service/NxpUpdaterUtility.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct NxpFixture : public ::testing::Test
    {
        test::ScopedTestFolder folder;
        FakeVolumeTable table;
        // Holds a pointer to the table, so the table is declared first and is destroyed after the
        // utility.
        NxpUpdaterUtility utility { &table };
        juce::StringArray log;
        juce::File drive = folder / "media/KIRU2UPDATE";

        void SetUp() override
        {
            utility.onLog = [this] (const juce::String& text) { log.add (text); };
            // The waits between passes are skipped; thirty passes at 1000 ms would otherwise take
            // about half a minute.
            utility.sleepMs = [] (int) {};
            ASSERT_TRUE (drive.createDirectory().wasOk());
        }

        juce::File makeFirmware (const juce::String& relative, int size)
        {
            const auto file = folder / relative;
            file.getParentDirectory().createDirectory();
            juce::MemoryBlock data ((size_t) size);
            // The size is also the seed: the same size gives the same bytes on every run, and
            // another size gives other contents.
            juce::Random random (size);
            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) random.nextInt (256);
            file.replaceWithData (data.getData(), data.getSize());
            return file;
        }

        int count (const juce::String& prefix) const
        {
            int n = 0;
            for (const auto& line : log)
                n += line.startsWith (prefix) ? 1 : 0;
            return n;
        }
    };

    bool sameBytes (const juce::File& a, const juce::File& b)
    {
        // cmp ends with 0 only when both files can be read and match byte for byte, so a missing
        // copy counts as different.
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }
}

TEST_F (NxpFixture, LooksForTheDriveAsOftenAsAskedAndLogsEachLabel)
{
    // The lower-case label must not match, and the volume with an empty label is still logged as
    // found.
    table.set ({ { folder / "a", "SYSTEM" }, { folder / "b", "kiru2update" }, { folder / "c", "" } });

    struct Case { int attempts; int found; };
    // Three volumes are logged at each pass, so 30 attempts give 90 lines and 1 gives 3. With 0
    // attempts nothing is listed, but the opening and closing lines are still logged.
    const Case cases[] = { { 30, 90 }, { 1, 3 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        log.clear();
        EXPECT_EQ (utility.findUpdateVolume (1000, c.attempts), juce::File());
        EXPECT_EQ (log[0], "Looking for update drive named KIRU2UPDATE");
        EXPECT_EQ (count ("   found: "), c.found);
        EXPECT_EQ (log[log.size() - 1], "could not find a volume called : KIRU2UPDATE");
        EXPECT_EQ (log.size(), c.found + 2);
    }

    // A drive that comes while the utility waits is found at the next pass.
    const auto before = table.getListings();
    // Calls are numbered over the table's whole life, so the listings already made are subtracted:
    // the drive appears at the fifth one from here. Its label shows that the wanted name may stand
    // inside a longer one.
    table.setOnList ([this, before] (int call) { if (call - before == 5) table.add (drive, "XKIRU2UPDATEY"); });
    EXPECT_EQ (utility.findUpdateVolume (1000, 30), drive);
}

TEST_F (NxpFixture, CopiesTheImageOntoTheDriveByItsName)
{
    // The drive's parent folder is listed first under another label, so a search that took the
    // first volume would copy to the wrong place.
    table.set ({ { folder / "media", "SYSTEM" }, { drive, "KIRU2UPDATE" } });

    struct Case { const char* name; juce::String relative; bool oldOnDrive; };
    const Case cases[] = {
        { "plain",             "fw/pelund_nxp.bin",            false },
        { "replaces the old",  "fw/pelund_nxp.bin",            true  },
        { "nested path",       "downloads/a/b/c/other.bin",    false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        // One byte more also means another seed, so the 70001-byte image differs from the first
        // case's 70000-byte one of the same name.
        const auto firmware = makeFirmware (c.relative, 70000 + (c.oldOnDrive ? 1 : 0));
        const auto onDrive = drive.getChildFile (firmware.getFileName());

        if (c.oldOnDrive)
        {
            ASSERT_TRUE (onDrive.replaceWithText ("an old image"));
        }

        EXPECT_TRUE (utility.install ("", firmware.getFullPathName(), {}));
        EXPECT_TRUE (sameBytes (firmware, onDrive));
        EXPECT_TRUE (log.contains ("Copying new nxp file " + firmware.getFileName() + " to " + drive.getFullPathName()));
        EXPECT_TRUE (log.contains ("Copying new nxp file succeeded"));
    }
}

TEST_F (NxpFixture, ADriveThatVanishesAfterTheFlushedCopyTookIt)
{
    table.set ({ { drive, "KIRU2UPDATE" } });
    const auto firmware = makeFirmware ("fw/image.bin", 5000);

    // The device restarts as soon as the copy is flushed: the drive leaves the table and its files go.
    int listingsBeforeCopy = -1;
    // The first listing is the search that finds the drive, and its number is kept. At a later
    // listing the volume and the image are taken away, so install must not need to see either
    // again to report success.
    table.setOnList ([&] (int call)
    {
        if (listingsBeforeCopy < 0)
            listingsBeforeCopy = call;
        else if (call > listingsBeforeCopy)
        {
            table.remove ("KIRU2UPDATE");
            drive.getChildFile ("image.bin").deleteFile();
        }
    });

    EXPECT_TRUE (utility.install ("", firmware.getFullPathName(), {}));
    EXPECT_TRUE (log.contains ("Copying new nxp file succeeded"));
}

TEST_F (NxpFixture, RefusesWhatItMustNotCopy)
{
    table.set ({ { drive, "KIRU2UPDATE" } });
    ASSERT_TRUE (EmbeddedTools::extractEmbeddedUtility (4, folder / "tools").wasOk());
    // This is the image that unpacking tool kind 4 leaves under nxp.
    const auto placeholder = (folder / "tools/nxp/pelund_nxp.bin").getFullPathName();
    const auto firmware = makeFirmware ("fw/image.bin", 100).getFullPathName();

    struct Case { const char* name; juce::String path; bool stop; bool driveThere; juce::String logged; };
    const Case cases[] = {
        { "missing file",  (folder / "fw/none.bin").getFullPathName(), false, true, "none.bin does not exist or update was cancelled" },
        { "Windows path",  "C:\\fw\\none.bin",                          false, true, "none.bin does not exist or update was cancelled" },
        { "stop",          firmware,                                    true,  true, "image.bin does not exist or update was cancelled" },
        { "no drive",      firmware,                                    false, false, "could not find a volume called : KIRU2UPDATE" },
        { "placeholder",   placeholder,                                 false, true, "ERROR: " + placeholder + " is a placeholder image, not device firmware: the NXP utility will not flash it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        // Set anew in each round, because the placeholder case needs the drive back after the case
        // without one.
        table.set (c.driveThere ? std::vector<Volume> { { drive, "KIRU2UPDATE" } } : std::vector<Volume> {});

        EXPECT_FALSE (utility.install ("", c.path, [&] { return c.stop; }));
        // Contains compares whole lines, so the Windows path must be logged as "none.bin" alone,
        // though a backslash is no separator on the system that runs cmp.
        EXPECT_TRUE (log.contains (c.logged)) << log.joinIntoString ("\n");
        // The drive starts empty for this test, so a partial copy from any of the cases would show
        // here.
        EXPECT_TRUE (drive.findChildFiles (juce::File::findFiles, false).isEmpty());
    }
}
