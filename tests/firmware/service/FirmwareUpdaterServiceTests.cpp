/*
 * Checks the update service as one shared object: how it is made, how a check runs on its thread,
 * how tools are unpacked and how versions compare. Tests that call getInstance themselves delete
 * the service before and after, because its arguments count only when the object is made and a
 * leftover would carry its folder into the next test. Where a check starts the thread, the test
 * pumps messages until it has ended and only then looks at the outcome. The version table goes
 * through a feed from a local server, since the latest version comes from a check and is not
 * passed in.
 */
#include "UpdateTestRig.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (FirmwareUpdaterService, IsOneServiceWhoseLaterCallsIgnoreTheirArguments)
{
    FirmwareUpdaterService::deleteInstance();
    const auto folder = test::processRootFolder().getChildFile ("UpdateUtilities");

    auto& first = FirmwareUpdaterService::getInstance (folder.getFullPathName(), juce::ValueTree ("PersistentRoot"), juce::ValueTree ("RuntimeRoot"));
    // Empty arguments make a rebuilt or reconfigured service visible: its folder would no longer
    // be the one given first.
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
    // The .invalid domain is reserved and never resolves, so the job ends without reaching a real
    // server; what it found is not tested.
    EXPECT_TRUE (test::pumpMessagesUntil ("the update service's thread to end", [&] { return ! service.isThreadRunning(); }));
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
    ASSERT_TRUE (test::pumpMessagesUntil ("the update service's thread to end", [&] { return ! service.isThreadRunning(); }));

    // The first check must have ended by now, or its thread could be taken for one started by the
    // empty address. The address stored before is not empty, so the overwrite shows.
    service.checkForUpdatesAt ({});
    EXPECT_EQ (service.getFeedAddress(), "");
    EXPECT_FALSE (service.isThreadRunning());
    // The capture was opened before the first check, so this covers both calls.
    EXPECT_FALSE (logs.contains ("requestUpdate"));
    FirmwareUpdaterService::deleteInstance();

    // A service that has never run a job must treat an empty address the same way as one that has.
    auto& fresh = FirmwareUpdaterService::getInstance ({}, {}, {});
    fresh.checkForUpdatesAt ({});
    EXPECT_FALSE (fresh.isThreadRunning());
    FirmwareUpdaterService::deleteInstance();
}


TEST (FirmwareUpdaterService, UnpacksTheToolsOfAKindIntoItsUtilitiesFolder)
{
    FirmwareUpdaterService::deleteInstance();
    const auto folder = test::processRootFolder().getChildFile ("ServiceUtilities");
    auto& service = FirmwareUpdaterService::getInstance (folder.getFullPathName(), {}, {});

    EXPECT_TRUE (service.extractEmbeddedUtility (2).wasOk());
    EXPECT_TRUE (folder.getChildFile ("capsense/pelund_capsense_bootloader_0.2.0.exe").existsAsFile());
    EXPECT_EQ (service.extractEmbeddedUtility (5).getErrorMessage(), "unknown utility requested");
    FirmwareUpdaterService::deleteInstance();
    // This folder is not a scoped one, so the unpacked tools are removed by hand.
    folder.deleteRecursively();
}

TEST (FirmwareUpdaterService, IsNewerThanInstalledComparesLikeShapedVersionsNumberByNumber)
{
    struct Case { const char* installed; const char* latest; bool newer; };
    const Case cases[] = {
        { "-.-.-",            "2.1.0",  false },     // no device
        { "",                 "2.1.0",  false },
        { "0.0.0",            "2.1.0",  false },
        { "1.2.3",            "1.2.10", true  },     // numbers, not texts
        { "1.2.10",           "1.2.3",  false },
        { "1.2",              "1.2.3",  false },     // different shapes are never newer
        { "1.2.3",            "1.2",    false },
        { "1.2.3",            "1.2.3",  false },
        { "2.0.11",           "2.1.0",  true  },
        { "2.0.11",           "10.0.0", true  },
        { "1.2.3-beta",       "1.2.4",  true  },     // text after the numbers is not read
        { "1.2.3 (build 7)",  "1.2.3",  false },
        { "1.2.3",            "1.2.3b", false },
        { " 1. 2.3",          "1.2.10", true  },     // blanks before a number are passed over
        { "1.2.3",            nullptr,  false },     // the feed lists nothing
    };

    fwtest::UpdateServer server;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::String (c.installed) + " against " + (c.latest != nullptr ? c.latest : "an empty feed"));

        juce::Array<fwtest::FeedItem> items;
        // Only the version matters here: no u.zip is put in the served folder and the checksum
        // stays empty.
        if (c.latest != nullptr)
            items.add ({ c.latest, server.url ("u.zip"), "", "1" });

        // A name of its own for each case keeps a check from being answered with an earlier case's
        // list.
        const auto feedName = "feed-" + juce::String (i) + ".xml";
        server.folder().getChildFile (feedName).replaceWithText (fwtest::makeFeed (items));

        // Made inside the loop so that the service is new in each round; a latest version kept
        // from the round before would break the empty feed's case.
        fwtest::UpdateRig rig;
        rig.service.checkForUpdatesAt (server.url (feedName));
        ASSERT_TRUE (rig.waitForJob());
        // Without this stop, a feed that was not read would leave the latest version empty, and
        // the rows that expect false would pass for the wrong reason.
        ASSERT_EQ (rig.service.getLatestVersion(), c.latest != nullptr ? c.latest : "");

        // For 2.0.11 against 10.0.0 the first numbers decide: 10 is above 2, although as text "10"
        // sorts before "2".
        EXPECT_EQ (rig.service.isNewerThanInstalled (c.installed), c.newer);
        EXPECT_EQ (FirmwareUpdaterService::isNewerListedThan (c.installed), c.newer);
    }
}
