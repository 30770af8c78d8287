#pragma once

#include <juce_core/juce_core.h>

/**
    The firmware images and tools this program carries are stand-ins made by its build, not device
    firmware. Each stand-in image begins with `marker`, and nothing that copies or flashes a file
    onto a device takes one that does: a device given a stand-in would be left without firmware.
*/
namespace PlaceholderImage
{
    inline constexpr char marker[] = "SOLVANE-PLACEHOLDER-IMAGE: not device firmware, never copy to a device\n";
    inline constexpr size_t markerLength = sizeof (marker) - 1;

    bool startsWithMarker (const void* data, size_t size);

    /** Whether the file begins with the marker; a file that cannot be read does not. */
    bool isPlaceholder (const juce::File& file);
}
