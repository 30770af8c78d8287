#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>

/**
    What a media item's action button offers for the connected device. The values are ordered:
    where several items decide one answer (a song's presets), the smallest state wins.
*/
enum class MediaAvailability : std::uint8_t
{
    PleaseConnect = 0,
    PleaseConnectViaUsb = 1,
    FilesMissing = 2,
    PleaseSelectVersion = 3,
    SendToDevice = 4,
    CopyFromDevice = 5,
    Play = 6
};

/** The primary and the secondary action; a view shows one of the two. */
using MediaAvailabilityPair = std::pair<MediaAvailability, MediaAvailability>;

/** The button caption of a state, as the library views show it. */
juce::String getMediaAvailabilityCaption (MediaAvailability availability);
