/*
 * Exercises a process-wide service that getInstance() creates on its first call and
 * deleteInstance() destroys. Later getInstance() calls ignore their arguments, so the tests delete
 * the instance at their start and end to have their own arguments count and to leave nothing
 * behind.
 */
#include "firmware/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (FirmwareUpdaterService, IsOneServiceWhoseLaterCallsIgnoreTheirArguments)
{
    FirmwareUpdaterService::deleteInstance();
    const auto folder = test::processRootFolder().getChildFile ("UpdateUtilities");

    auto& first = FirmwareUpdaterService::getInstance (folder.getFullPathName(), juce::ValueTree ("PersistentRoot"), juce::ValueTree ("RuntimeRoot"));
    // These empty arguments would change the utilities folder if the running instance took them
    // up, which the comparison with folder below would show.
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
    EXPECT_FALSE (service.isCheckRequested());

    service.checkForUpdatesAt ("https://updates.invalid/feed.xml");
    EXPECT_TRUE (service.isCheckRequested());
    EXPECT_EQ (service.getFeedAddress(), "https://updates.invalid/feed.xml");

    // Its body does nothing yet, so the thread ends by itself.
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! service.isThreadRunning(); }, 10000));
    FirmwareUpdaterService::deleteInstance();
}
