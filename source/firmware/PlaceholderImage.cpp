#include "firmware/PlaceholderImage.h"

#include <cstring>

namespace PlaceholderImage
{
    bool startsWithMarker (const void* data, size_t size)
    {
        return data != nullptr && size >= markerLength && std::memcmp (data, marker, markerLength) == 0;
    }

    bool isPlaceholder (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        char head[markerLength] {};
        // A file shorter than the marker gives a short read and so is no placeholder.
        return in.read (head, (int) markerLength) == (int) markerLength && startsWithMarker (head, markerLength);
    }
}
