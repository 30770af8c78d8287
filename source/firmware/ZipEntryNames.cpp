/*
 * Walks the central directory of a ZIP archive in memory the way juce::ZipFile does, to judge or
 * collect what it will read. findDirectory searches back from the end for the end record and gives
 * the directory's offset and entry count; forEachEntry steps through the records and hands each to
 * a visitor. The two public methods differ only in their visitor. The steps must keep matching
 * JUCE's, or entries would be checked that it does not read, and others missed.
 */
#include "firmware/ZipEntryNames.h"

#include "shell/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace
{
    juce::uint32 int32At (const juce::uint8* bytes, size_t at)   { return ByteOrder::readLittleEndian32 (bytes + at); }
    juce::uint16 int16At (const juce::uint8* bytes, size_t at)   { return (juce::uint16) ByteOrder::readLittleEndian (bytes + at, 2); }

    constexpr juce::uint32 endSignature = 0x06054b50;
    constexpr juce::uint32 entrySignature = 0x02014b50;

    /** Reads up to `count` bytes at `at` into `out`, as a stream would: fewer at the end, and the
        bytes not read keep what they held. */
    size_t readAt (const juce::uint8* bytes, size_t size, juce::int64 at, char* out, size_t count)
    {
        if (at < 0 || (size_t) at >= size)
            return 0;

        const auto n = std::min (count, size - (size_t) at);
        std::memcpy (out, bytes + at, n);
        return n;
    }

    juce::uint32 readIntAt (const juce::uint8* bytes, size_t size, juce::int64 at)
    {
        char four[4] = {};
        // Fewer than four bytes give 0, which equals neither signature.
        return readAt (bytes, size, at, four, 4) == 4 ? int32At (reinterpret_cast<const juce::uint8*> (four), 0) : 0;
    }

    /** Where juce::ZipFile takes the central directory to start and how many entries it reads,
        step for step as its own search goes (windows of 22 bytes from the end back). */
    juce::int64 findDirectory (const juce::uint8* bytes, size_t size, int& numEntries)
    {
        auto pos = (juce::int64) size;
        // The search goes back 1048576 bytes, or to the start of a smaller archive.
        const auto lowest = std::max ((juce::int64) 0, pos - 1048576);
        char buffer[32] = {};

        while (pos > lowest)
        {
            pos = std::max ((juce::int64) 0, pos - 22);
            // Keeps the first four bytes of the window read before, which lies just behind this
            // one, so that a signature across the border is found. One starting at byte 20 has its
            // last two bytes at 22 and 23 of the buffer.
            std::memcpy (buffer + 22, buffer, 4);

            // An archive of fewer than 22 bytes ends here with numEntries still 0, so no entry is
            // visited.
            if (readAt (bytes, size, pos, buffer, 22) != 22)
                return 0;

            for (int i = 0; i < 22; ++i)
            {
                if (int32At (reinterpret_cast<const juce::uint8*> (buffer), (size_t) i) == endSignature)
                {
                    // Reads again from the signature on, so the fields stand at fixed places: the
                    // entry count at 10, the directory's offset at 16.
                    readAt (bytes, size, pos + i, buffer, 22);
                    numEntries = int16At (reinterpret_cast<const juce::uint8*> (buffer), 10);
                    auto offset = (juce::int64) int32At (reinterpret_cast<const juce::uint8*> (buffer), 16);

                    // When the offset given is 104 but the first entry's signature stands at 100,
                    // the directory is taken to start at 100.
                    if (offset >= 4 && readIntAt (bytes, size, offset) != entrySignature
                        && readIntAt (bytes, size, offset - 4) == entrySignature)
                        offset -= 4;

                    return offset;
                }
            }
        }

        return 0;
    }
}

namespace
{
    /** Calls visit (record, name, nameLength) for each directory record juce::ZipFile reads, in
        its order, until visit answers false. */
    template <typename Visit>
    void forEachEntry (const juce::uint8* bytes, size_t size, Visit&& visit)
    {
        int numEntries = 0;
        // Null data gives -1 and stops below. An offset beyond the archive stops there too, which
        // keeps the subtraction that follows from wrapping.
        const auto found = bytes != nullptr ? findDirectory (bytes, size, numEntries) : -1;

        if (found < 0 || found >= (juce::int64) size)
            return;   // JUCE reads no entries either

        const auto offset = (size_t) found;
        const auto directorySize = size - offset;
        const auto* directory = bytes + offset;
        size_t pos = 0;

        for (int i = 0; i < numEntries; ++i)
        {
            // A directory record has 46 fixed bytes before its name. The lengths are read from the
            // archive, so pos may have moved past the end; this test comes before any field is
            // read.
            if (pos + 46 > directorySize)
                break;

            const size_t nameLength = int16At (directory, pos + 28);

            if (pos + 46 + nameLength > directorySize)
                break;

            if (! visit (directory + pos, reinterpret_cast<const char*> (directory + pos + 46), nameLength))
                return;

            // Name, extra field and comment follow the fixed part: lengths 9, 4 and 0 put the next
            // record 46 + 9 + 4 = 59 bytes on.
            pos += 46 + nameLength + int16At (directory, pos + 30) + int16At (directory, pos + 32);
        }
    }
}

// The first bad name ends the walk. A zero byte inside a name counts as bad too, while an empty
// name passes. Data in which no directory is found gives ok, as there is no name to judge.
juce::Result ZipEntryNames::check (const void* data, size_t size)
{
    auto result = juce::Result::ok();

    forEachEntry (static_cast<const juce::uint8*> (data), size, [&] (const juce::uint8*, const char* name, size_t nameLength)
    {
        if (nameLength > 0 && (std::memchr (name, 0, nameLength) != nullptr
                               || ! juce::CharPointer_UTF8::isValidString (name, (int) nameLength)))
            result = juce::Result::fail ("an entry's name is not valid UTF-8");

        return result.wasOk();
    });

    return result;
}

std::vector<juce::uint32> ZipEntryNames::checksums (const void* data, size_t size)
{
    std::vector<juce::uint32> sums;

    // The visitor always answers true, so the list covers every record walked; it is shorter than
    // the end record's count when the directory is cut off.
    forEachEntry (static_cast<const juce::uint8*> (data), size, [&] (const juce::uint8* record, const char*, size_t)
    {
        sums.push_back (int32At (record, 16));
        return true;
    });

    return sums;
}
