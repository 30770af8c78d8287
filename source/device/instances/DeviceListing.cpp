#include "device/instances/DeviceListing.h"

namespace DeviceListing
{
    bool isSinglePathComponent (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\")
               && ! name.containsChar (0);
    }

    std::optional<Entry> parseLine (const juce::String& line)
    {
        const auto dir = line.indexOf ("  DIR ");
        const auto file = line.indexOf ("  FILE ");

        if (dir < 0 && file < 0)
            return std::nullopt;

        const bool isDirectory = dir >= 0 && (file < 0 || dir < file);
        const auto name = line.substring (0, isDirectory ? dir : file);

        if (! isSinglePathComponent (name))
            return std::nullopt;

        // The last field's leading digits, taken as a 16-bit value however many there are.
        const auto last = line.fromLastOccurrenceOf (" ", false, false);
        std::uint16_t crc = 0;

        for (auto c : last.initialSectionContainingOnly ("0123456789"))
            crc = static_cast<std::uint16_t> (crc * 10 + (c - '0'));

        return Entry { name, isDirectory, crc };
    }

    std::vector<Entry> parse (const juce::String& listingText)
    {
        std::vector<Entry> entries;

        for (const auto& line : juce::StringArray::fromLines (listingText.replace ("\r\n", "\n").replaceCharacter ('\r', '\n')))
            if (auto entry = parseLine (line))
                entries.push_back (std::move (*entry));

        return entries;
    }
}
