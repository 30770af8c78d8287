#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/**
    The folder listing the device link delivers, one entry a line (CR LF; LF or CR alone also end
    a line):

        <name>  DIR  [attributes ]<number>          a folder
        <name>  FILE  ARCHIVE <crc>                 a file, with its CRC-16 in decimal

    The name is the text before the first "  DIR " or "  FILE " (two blanks: the link writes a
    blank after the name and one before the marker), so names with blanks of their own ("New Song
    (1)_<uuid>.veltsong") come through whole; the kind is that marker, the number the last field
    (its leading digits; 0 without any).

    Names are in the text form of device names (KiruFileRequest::deviceNameText: a line break,
    "#" or "?" written "\XX"), which the entries keep, so that a request asks for the bytes
    listed. Device names end up in URLs and local paths, so only a single path component is
    taken: lines without a marker, and names whose bytes are empty, "." or "..", or hold "/",
    "\" or a zero, are left out. Nothing here logs or touches a tree.
*/
namespace DeviceListing
{
    struct Entry
    {
        juce::String name;
        bool isDirectory = false;
        std::uint16_t crc = 0;

        bool operator== (const Entry& other) const
        {
            return name == other.name && isDirectory == other.isDirectory && crc == other.crc;
        }
    };

    /** One line without its line end; none when it is left out. */
    std::optional<Entry> parseLine (const juce::String& line);

    /** Every entry of the listing text that is not left out, in order. */
    std::vector<Entry> parse (const juce::String& listingText);

    /** A name the program may use as one path component. */
    bool isSinglePathComponent (const juce::String& name);

    /** A device name in its text form whose bytes make one path component (see above). */
    bool isSingleDeviceName (const juce::String& name);
}
