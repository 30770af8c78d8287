/*
 * Runs the recovery copy against ordinary folders that stand for USB drives, with FakeVolumeTable
 * deciding which drives are listed. runRecoveryCopy finds the drive by its label, copies the image
 * there and then polls the table: a label that disappears means the device restarted, while
 * running out of polls or a stop of the thread is a failure. The first listing is the lookup and
 * the later ones are polls, which vanishAfter and the listing counts rely on. The remaining tests
 * check the carried images and the removal of the temporary Update folder.
 */
#include "FakeVolumeTable.h"
#include "firmware/EmbeddedFirmware.h"
#include "firmware/FirmwareRecovery.h"
#include "firmware/PlaceholderImage.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // An image of `size` pseudo-random bytes: nothing like the build's placeholders.
    RecoveryImage makeImage (const juce::String& name, int size)
    {
        juce::MemoryBlock data ((size_t) size);
        // Seeded with the size, so the same size gives the same bytes on every run.
        juce::Random random (size);

        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = (char) random.nextInt (256);

        return { name, data };
    }

    // The order of the members matters: the overrides and both drives are built from folder, so it
    // must be declared before them.
    struct RecoveryFixture : public ::testing::Test
    {
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder / "base" };
        juce::File updateDrive = folder / "drives/update";
        juce::File fallbackDrive = folder / "drives/fallback";
        FakeVolumeTable table;
        FirmwareRecovery::CopyOptions options;

        void SetUp() override
        {
            ASSERT_TRUE (updateDrive.createDirectory().wasOk());
            ASSERT_TRUE (fallbackDrive.createDirectory().wasOk());
            // Stays listed when a drive goes, so the table is not empty then. Its root is the
            // parent of both drives, which makes the label the thing to find a drive by.
            table.add (folder / "drives", "SYSTEM");
            table.add (updateDrive, "KIRU2UPDATE");
            table.add (fallbackDrive, "KIRU2FALLBK");
            options.volumes = &table;
            options.pollIntervalMs = 1;
        }

        // The drive drops out of the table at the listing after the copy's `polls`-th poll.
        void vanishAfter (const juce::String& label, int polls)
        {
            // The hook receives the number of listings made before the current one. With before at
            // 10 and polls at 3, call 10 is the lookup, calls 11 to 13 still show the drive, and
            // call 14 removes it, since 4 > 3.
            const auto before = table.getListings();
            table.setOnList ([this, label, before, polls] (int call)
            {
                // The table calls its hook without holding its lock, so changing it from here
                // cannot deadlock, and the listing that triggered the removal already returns
                // without the drive.
                if (call - before > polls)
                    table.remove (label);
            });
        }
    };

    // cmp exits with 0 only for equal files, so a missing or unreadable one counts as different.
    bool sameBytes (const juce::File& a, const juce::File& b)
    {
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }
}

TEST_F (RecoveryFixture, CopiesTheImageByteForByteAndCountsThePollsBeforeTheDriveWent)
{
    struct Case { const char* name; int pollsBefore; };
    const Case cases[] = { { "gone at the first poll", 0 }, { "gone at the fourth poll", 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedLogCapture logs;
        const auto image = makeImage ("pelund_XiP_BEE_1_0_3_b1766a8.bin", 955648);
        const auto target = updateDrive.getChildFile (image.fileName);
        // A file of the same name is already on the drive; the copy has to replace it whole, with
        // nothing of the old text left.
        ASSERT_TRUE (target.replaceWithText ("an older image, longer or shorter"));
        // The previous case ended with the drive removed, so it has to be put back before the hook
        // is set.
        table.set ({ { folder / "drives", "SYSTEM" }, { updateDrive, "KIRU2UPDATE" } });
        vanishAfter ("KIRU2UPDATE", c.pollsBefore);

        const auto result = FirmwareRecovery::runRecoveryCopy ("KIRU2UPDATE", image, options);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // The image passes through Update in the temporary folder, and that file is still there to
        // compare with after the copy.
        EXPECT_TRUE (sameBytes (target, overrides.temporary.getChildFile ("Update").getChildFile (image.fileName)));
        EXPECT_EQ (target.getSize(), 955648);
        EXPECT_TRUE (logs.contains ("About to update firmware at KIRU2UPDATE"));
        // The figure logged is the number of polls that still saw the drive, not time on a clock:
        // at 1 ms a poll, the second case still says 3.
        EXPECT_EQ (logs.count ("Device restarted in " + juce::String (c.pollsBefore) + " seconds."), 1);
        table.setOnList ({});
    }
}

TEST_F (RecoveryFixture, ADriveThatStaysTimesOutAfterFifteenPolls)
{
    test::ScopedLogCapture logs;
    const auto image = makeImage ("pelund_SerialLoader_1_0_78e7902.bin", 33448);
    const auto before = table.getListings();

    const auto result = FirmwareRecovery::runRecoveryCopy ("KIRU2FALLBK", image, options);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (logs.contains ("ERROR: timeout waiting for device to reboot"));
    EXPECT_FALSE (logs.contains ("Device restarted"));
    // One listing for the lookup and fifteen polls, sixteen in all.
    EXPECT_EQ (table.getListings() - before, 1 + 15);
    // The timeout does not undo the copy: the whole image stays on the drive.
    EXPECT_EQ (fallbackDrive.getChildFile (image.fileName).getSize(), 33448);
}

TEST_F (RecoveryFixture, RefusesWithoutADriveAndRefusesThePlaceholders)
{
    struct Case { const char* name; juce::String label; RecoveryImage image; const char* logged; };
    // A null logged marks a refusal for want of a drive, which must come before the "About to
    // update firmware" line. The placeholder cases name drives that are present, so it is the
    // image that gets refused, with one log line.
    const Case cases[] = {
        { "no such drive",      "KIRU2NONE",   makeImage ("x.bin", 100),               nullptr },
        { "empty label",        "",            makeImage ("x.bin", 100),               nullptr },
        { "placeholder XiP",    "KIRU2UPDATE", EmbeddedFirmware::executeInPlaceImage(), "placeholder" },
        { "placeholder loader", "KIRU2FALLBK", EmbeddedFirmware::serialLoaderImage(),   "placeholder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedLogCapture logs;
        EXPECT_TRUE (FirmwareRecovery::runRecoveryCopy (c.label, c.image, options).failed());
        EXPECT_TRUE (updateDrive.findChildFiles (juce::File::findFiles, false).isEmpty());
        EXPECT_TRUE (fallbackDrive.findChildFiles (juce::File::findFiles, false).isEmpty());

        if (c.logged != nullptr)
            EXPECT_EQ (logs.count (c.logged), 1);
        else
            EXPECT_FALSE (logs.contains ("About to update firmware"));
    }
}

// The copy tests use the same names and sizes with random bytes, because runRecoveryCopy refuses
// the carried images for their marker.
TEST (EmbeddedFirmware, TheCarriedImagesHaveTheirNamesSizesAndTheMarker)
{
    struct Case { RecoveryImage image; const char* name; size_t size; };
    const Case cases[] = {
        { EmbeddedFirmware::serialLoaderImage(),   "pelund_SerialLoader_1_0_78e7902.bin", 33448 },
        { EmbeddedFirmware::executeInPlaceImage(), "pelund_XiP_BEE_1_0_3_b1766a8.bin",    955648 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.image.fileName, c.name);
        EXPECT_EQ (c.image.data.getSize(), c.size);
        EXPECT_TRUE (PlaceholderImage::startsWithMarker (c.image.data.getData(), c.image.data.getSize()));
    }
}

TEST_F (RecoveryFixture, AStopOfTheCallingThreadEndsThePolls)
{
    options.pollIntervalMs = 600000;    // without the stop the test would hang here
    juce::WaitableEvent copied;
    juce::Result result = juce::Result::ok();

    struct Copier : public juce::Thread
    {
        Copier() : juce::Thread ("RecoveryCopier") {}
        std::function<void()> work;
        void run() override { work(); }
    } copier;

    copier.work = [&]
    {
        // Signalled from the first listing on, and that is the lookup, so the stop below may
        // arrive before the polling begins. The result must be a failure and the file complete in
        // either case.
        table.setOnList ([&] (int) { copied.signal(); });
        result = FirmwareRecovery::runRecoveryCopy ("KIRU2UPDATE", makeImage ("x.bin", 1000), options);
    };

    ASSERT_TRUE (copier.startThread());
    ASSERT_TRUE (copied.wait (test::patienceMs));
    // The limit of 60 s is far below the 600 s poll interval, so true shows that the stop broke
    // the wait off. It also means the thread has ended, so result can be read without a lock.
    ASSERT_TRUE (copier.stopThread (60000));
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (updateDrive.getChildFile ("x.bin").getSize(), 1000);
}

TEST (FirmwareRecovery, CleaningUpRemovesTheTemporaryUpdateFolderOnly)
{
    test::ScopedTestFolder folder;
    test::ScopedFolderOverrides overrides (folder.get());
    const auto update = overrides.temporary.getChildFile ("Update");
    // The nested file makes the removal recursive, and the Record folder beside Update shows that
    // the temporary folder itself is not swept.
    ASSERT_TRUE (update.getChildFile ("nested/image.bin").create().wasOk());
    ASSERT_TRUE (overrides.temporary.getChildFile ("Record/take.wav").create().wasOk());

    cleanUpTempUpdateFolder();

    EXPECT_FALSE (update.exists());
    EXPECT_TRUE (overrides.temporary.getChildFile ("Record/take.wav").existsAsFile());
}
