#include "firmware/service/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (FirmwareUpdaterService, IsOneServiceWhoseLaterCallsIgnoreTheirArguments)
{
    FirmwareUpdaterService::deleteInstance();
    const auto folder = test::processRootFolder().getChildFile ("UpdateUtilities");

    auto& first = FirmwareUpdaterService::getInstance (folder.getFullPathName(), juce::ValueTree ("PersistentRoot"), juce::ValueTree ("RuntimeRoot"));
    auto& second = FirmwareUpdaterService::getInstance ({}, {}, {});

    EXPECT_EQ (&first, &second);
    EXPECT_EQ (second.getUtilitiesFolder(), folder);
    EXPECT_FALSE (second.isThreadRunning());
    FirmwareUpdaterService::deleteInstance();

    // A bare name names no folder yet.
    EXPECT_EQ (FirmwareUpdaterService::getInstance ("UpdateUtilities", {}, {}).getUtilitiesFolder(), juce::File());
    FirmwareUpdaterService::deleteInstance();
}

TEST (FirmwareUpdaterService, ACheckStoresTheFeedAndRunsTheThread)
{
    FirmwareUpdaterService::deleteInstance();
    auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});

    // Every job reads the feed first.
    EXPECT_TRUE (service.isCheckRequested());

    service.checkForUpdatesAt ("https://updates.invalid/feed.xml");
    EXPECT_EQ (service.getFeedAddress(), "https://updates.invalid/feed.xml");
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! service.isThreadRunning(); }, 30000));
    FirmwareUpdaterService::deleteInstance();
}

TEST (FirmwareUpdaterService, AskingWhetherTheThreadRunsMakesNoService)
{
    FirmwareUpdaterService::deleteInstance();
    EXPECT_FALSE (FirmwareUpdaterService::isUpdateThreadRunning());

    // Had the question made the service, this first real call would find it made without a folder.
    const auto folder = test::processRootFolder().getChildFile ("UpdateUtilities");
    auto& service = FirmwareUpdaterService::getInstance (folder.getFullPathName(), juce::ValueTree ("PelundType"), juce::ValueTree ("PelundType"));
    EXPECT_EQ (service.getUtilitiesFolder(), folder);
    EXPECT_FALSE (FirmwareUpdaterService::isUpdateThreadRunning());
    FirmwareUpdaterService::deleteInstance();
}

TEST (FirmwareUpdaterService, AnEmptyFeedAddressIsOnlyStored)
{
    FirmwareUpdaterService::deleteInstance();
    auto& service = FirmwareUpdaterService::getInstance ({}, {}, {});
    test::ScopedLogCapture logs;

    service.checkForUpdatesAt ("https://updates.invalid/feed.xml");
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! service.isThreadRunning(); }, 30000));

    service.checkForUpdatesAt ({});
    EXPECT_EQ (service.getFeedAddress(), "");
    EXPECT_FALSE (service.isThreadRunning());
    EXPECT_FALSE (logs.contains ("requestUpdate"));
    FirmwareUpdaterService::deleteInstance();

    auto& fresh = FirmwareUpdaterService::getInstance ({}, {}, {});
    fresh.checkForUpdatesAt ({});
    EXPECT_FALSE (fresh.isThreadRunning());
    FirmwareUpdaterService::deleteInstance();
}

//==================================================================================================
namespace
{
    // An archive written by Python's zipfile (tests/firmware/make_archive.py); entries dated
    // 2020-06-15 12:00:00.
    juce::MemoryBlock makeArchive (const juce::File& folder, const juce::StringArray& entries)
    {
        const auto file = folder.getNonexistentChildFile ("archive", ".zip", false);
        juce::StringArray args { SOLVANE_TESTS_DIR "/firmware/service/make_archive.py", file.getFullPathName() };
        args.addArray (entries);
        const auto made = test::runPython (args);
        EXPECT_EQ (made.exitCode, 0) << made.output;

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        file.deleteFile();
        return data;
    }

    juce::Result unzip (const juce::MemoryBlock& data, const juce::File& target, bool replaceWhenOlder)
    {
        return FirmwareUpdaterService::unzipEmbeddedArchive (data.getData(), data.getSize(), target, replaceWhenOlder);
    }

    const juce::Time entryTime (2020, 5, 15, 12, 0, 0, 0, true);    // months count from 0
}

TEST (UnzipEmbeddedArchive, AnArchiveOfNoBytesIsEmptyAndWritesNothing)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "tools";

    const auto result = FirmwareUpdaterService::unzipEmbeddedArchive (nullptr, 0, target, false);
    EXPECT_EQ (result.getErrorMessage(), "Zipped FW utility file is empty");

    const char notAnArchive[] = "these bytes are no zip archive";
    EXPECT_TRUE (FirmwareUpdaterService::unzipEmbeddedArchive (notAnArchive, sizeof (notAnArchive), target, false).failed());
    EXPECT_FALSE (target.exists());
}

TEST (UnzipEmbeddedArchive, UnpacksFoldersFilesAndTimes)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "tools/capsense";
    const auto archive = makeArchive (folder.get(), { "bin/", "bin/flash.sh=#!/bin/sh\necho flash\n", "README.txt=read me",
                                                      "win\\tool.ini=[tool]", "doc/empty/" });

    const auto result = unzip (archive, target, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (target.getChildFile ("bin/flash.sh").loadFileAsString(), "#!/bin/sh\necho flash\n");
    EXPECT_EQ (target.getChildFile ("README.txt").loadFileAsString(), "read me");
    EXPECT_EQ (target.getChildFile ("win/tool.ini").loadFileAsString(), "[tool]");
    EXPECT_TRUE (target.getChildFile ("doc/empty").isDirectory());
    EXPECT_EQ (target.getChildFile ("README.txt").getLastModificationTime(), entryTime);

    // No temporary file is left beside what was written.
    EXPECT_EQ (target.findChildFiles (juce::File::findFiles, true).size(), 3);
}

TEST (UnzipEmbeddedArchive, AnEntryThatWouldLandOutsideTheTargetWritesNothingAtAll)
{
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

        const auto result = unzip (archive, target, true);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Zipped FW utility file refused: ")) << result.getErrorMessage();

        EXPECT_FALSE ((folder / "outside.txt").exists());
        EXPECT_FALSE (juce::File ("/tmp/solvane-unzip-absolute.txt").exists());
        EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    }
}

TEST (UnzipEmbeddedArchive, NeverWritesThroughALinkAlreadyInTheTarget)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "tools";
    const auto elsewhere = folder / "elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.createSymbolicLink (target.getChildFile ("bin"), false));

    const auto result = unzip (makeArchive (folder.get(), { "bin/flash.sh=payload" }), target, true);
    EXPECT_TRUE (result.failed());
    EXPECT_FALSE (elsewhere.getChildFile ("flash.sh").exists());
}

TEST (UnzipEmbeddedArchive, AnExistingFileIsReplacedOnlyWhenOlderAndAskedTo)
{
    struct Case { const char* name; bool exists; juce::Time existingTime; bool replaceWhenOlder; bool replaced; };
    const Case cases[] = {
        { "missing, no flag",         false, {},                                    false, true  },
        { "older, no flag",           true,  juce::Time (2019, 0, 1, 0, 0),          false, false },
        { "older, replace when older", true, juce::Time (2019, 0, 1, 0, 0),          true,  true  },
        { "same time",                true,  entryTime,                             true,  false },
        { "newer",                    true,  juce::Time (2024, 0, 1, 0, 0),          true,  false },
    };

    test::ScopedTestFolder folder;
    const auto archive = makeArchive (folder.get(), { "esp32/programmer.py=new version" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = folder.get().getNonexistentChildFile ("tools", {}, false);
        const auto file = target.getChildFile ("esp32/programmer.py");

        if (c.exists)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText ("old version"));
            ASSERT_TRUE (file.setLastModificationTime (c.existingTime));
        }

        ASSERT_TRUE (unzip (archive, target, c.replaceWhenOlder).wasOk());
        EXPECT_EQ (file.loadFileAsString(), c.replaced ? "new version" : "old version");
    }
}
