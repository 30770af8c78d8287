#include "device/instances/DeviceListing.h"

#include "device/KiruFileRequest.h"

namespace DeviceListing
{
    bool isSinglePathComponent (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\")
               && ! name.containsChar (0);
    }

    bool isSingleDeviceName (const juce::String& name)
    {
        const auto bytes = KiruFileRequest::deviceNameBytes (name);
        return ! bytes.empty() && bytes != "." && bytes != ".." && bytes.find_first_of (std::string ("/\\\0", 3)) == std::string::npos;
    }

    std::optional<Entry> parseLine (const juce::String& line)
    {
        const auto dir = line.indexOf ("  DIR ");
        const auto file = line.indexOf ("  FILE ");

        if (dir < 0 && file < 0)
            return std::nullopt;

        const bool isDirectory = dir >= 0 && (file < 0 || dir < file);
        const auto name = line.substring (0, isDirectory ? dir : file);

        if (! isSingleDeviceName (name))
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

        // One pass over the text: replacing the line ends first copied the whole text once per
        // line, which for a listing of thousands of entries took seconds.
        auto lineStart = listingText.getCharPointer();

        for (auto p = lineStart; ! p.isEmpty();)
        {
            const auto lineEnd = p;
            const auto c = p.getAndAdvance();

            if (c != '\r' && c != '\n')
                continue;

            if (auto entry = parseLine (juce::String (lineStart, lineEnd)))
                entries.push_back (std::move (*entry));

            // CR LF ends one line; CR or LF alone ends one too.
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
        }

        if (! lineStart.isEmpty())
            if (auto entry = parseLine (juce::String (lineStart)))
                entries.push_back (std::move (*entry));

        return entries;
    }
}
