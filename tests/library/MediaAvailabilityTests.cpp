/*
 * Compares the caption of seven media availability states with the exact wording expected, so a
 * changed caption or two swapped states fail a row.
 */
#include "library/MediaAvailability.h"

#include <gtest/gtest.h>

TEST (MediaAvailabilityTests, CaptionsOfEveryState)
{
    const std::pair<MediaAvailability, const char*> cases[] = {
        { MediaAvailability::PleaseConnect, "Please Connect" },
        { MediaAvailability::PleaseConnectViaUsb, "Please Connect via USB" },
        { MediaAvailability::FilesMissing, "Files Missing" },
        { MediaAvailability::PleaseSelectVersion, "Please Select Version" },
        { MediaAvailability::SendToDevice, "Send to Kiru" },
        { MediaAvailability::CopyFromDevice, "Copy from Kiru" },
        { MediaAvailability::Play, "Play" },
    };

    // The state is printed as a number to tell which row of the table failed.
    for (const auto& [state, caption] : cases)
        EXPECT_EQ (getMediaAvailabilityCaption (state), juce::String (caption)) << static_cast<int> (state);
}
