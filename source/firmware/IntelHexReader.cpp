/*
 * Turns Intel HEX text into a map from start address to bytes, one record at a time. For each
 * record parse reads the header, lets readRecord store the value or data, and only then tests the
 * checksum, because reading the payload is what completes the running sum. A Placement local to
 * one parse carries the position from one data record to the next, while the segments and address
 * fields are members that stay for the getters. forEachSegment and readBytes work on whatever the
 * last parse left, even a failed one.
 */
#include "firmware/IntelHexReader.h"

#include <cstring>

namespace
{
    // The value 0 to 15 of a digit in either case; -1 for any other character, which readByte
    // tests by its sign.
    int hexDigit (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // The byte at two hex digits; false when either is no hex digit.
    bool readByte (const char* p, juce::uint8& out) noexcept
    {
        const auto high = hexDigit (p[0]), low = hexDigit (p[1]);

        if (high < 0 || low < 0)
            return false;

        out = (juce::uint8) ((high << 4) | low);
        return true;
    }

    // 1 + 2 + 4 + 2 + 2 characters, so a record without payload is 11 long.
    constexpr size_t recordOverhead = 11;   // ":", count, address, type, checksum
}

/** One record of the text: its fields, and the sum its checksum must complete, which takes in
    each payload byte as it is read. */
struct IntelHexReader::Record
{
    const char* text = nullptr;
    size_t length = 0;
    juce::uint8 count = 0, addressHigh = 0, addressLow = 0, type = 0;
    juce::uint8 sum = 0;

    /** The record at the start of text: false when it is short or a field of its header
        holds anything but hex digits. */
    bool readHeader (const char* start, size_t remaining)
    {
        text = start;

        // Comes before any digit is read, since readByte does no bounds check of its own; 11
        // characters cover the whole header.
        if (remaining < recordOverhead)
            return false;

        if (! readByte (text + 1, count) || ! readByte (text + 3, addressHigh)
             || ! readByte (text + 5, addressLow) || ! readByte (text + 7, type))
            return false;

        // Two digits per payload byte: a count of 0x10 gives 11 + 32 = 43 characters.
        length = recordOverhead + 2 * (size_t) count;
        sum = (juce::uint8) (count + addressHigh + addressLow + type);
        // With the full length known to fit, the payload and checksum readers below can index the
        // text without checking the size again.
        return remaining >= length;
    }

    juce::uint16 address() const noexcept   { return (juce::uint16) ((addressHigh << 8) | addressLow); }
    const char* payload() const noexcept    { return text + 9; }

    /** The first n payload bytes as one big-endian number. */
    bool readValue (size_t n, juce::uint32& value)
    {
        value = 0;

        for (size_t i = 0; i < n; ++i)
        {
            juce::uint8 b;

            // A payload shorter than the value asked for fails here, before the read could run
            // into the checksum digits.
            if (i >= count || ! readByte (payload() + 2 * i, b))
                return false;

            sum = (juce::uint8) (sum + b);
            // The payload 08 00 becomes 0x0800.
            value = (value << 8) | b;
        }

        return true;
    }

    /** Every payload byte into the sum, and into `sink` when there is one. */
    bool readData (std::vector<juce::uint8>* sink)
    {
        for (size_t i = 0; i < count; ++i)
        {
            juce::uint8 b;

            if (! readByte (payload() + 2 * i, b))
                return false;

            sum = (juce::uint8) (sum + b);

            if (sink != nullptr)
                sink->push_back (b);
        }

        return true;
    }

    bool isEnd() const noexcept
    {
        // The comparison is by character, so ":00000001ff" is not the end; such a record goes on
        // to readRecord as an ordinary type 01.
        return type == 0x01 && length == recordOverhead && std::memcmp (text, ":00000001FF", recordOverhead) == 0;
    }

    bool checksumHolds() const noexcept
    {
        juce::uint8 checksum;
        // The sum of all bytes, checksum included, must be 0 modulo 256. For ":020000040800F2" the
        // sum is 02 + 04 + 08 = 0x0E, and 0x0E + 0xF2 = 0x100 wraps to 0. Valid only after the
        // payload has been read.
        return readByte (text + 9 + 2 * (size_t) count, checksum) && (juce::uint8) (sum + checksum) == 0;
    }
};

bool IntelHexReader::parse (const juce::MemoryBlock& fileBytes)
{
    return parse (static_cast<const char*> (fileBytes.getData()), fileBytes.getSize());
}

bool IntelHexReader::parse (const char* text, size_t size)
{
    // A reader can be used again: nothing of an earlier parse may mix with this one.
    startSegmentAddress = startLinearAddress = 0;
    extendedSegmentAddress = extendedLinearAddress = 0;
    clear();

    if (size == 0 || text[0] != ':')
        return false;

    // Holds a pointer to a vector inside the map. Inserting further segments does not move
    // existing map nodes, so the pointer stays good for the whole loop.
    Placement placement;
    size_t pos = 0;

    while (pos < size)
    {
        Record record;

        if (! record.readHeader (text + pos, size - pos))
            return false;

        // The only way to succeed. Text after the end record is not looked at.
        if (record.isEnd())
            return true;

        // The order matters: readRecord adds the payload to the sum that checksumHolds tests. Data
        // of a record with a wrong checksum is therefore already in its segment when parse fails.
        if (! readRecord (record, placement) || ! record.checksumHolds())
            return false;

        pos += record.length;

        // Text between records is skipped.
        if (pos < size && text[pos] != ':')
        {
            const void* next = std::memchr (text + pos, ':', size - pos);

            if (next == nullptr)
                break;

            pos = (size_t) (static_cast<const char*> (next) - text);
        }
    }

    return false;
}

bool IntelHexReader::readRecord (Record& record, Placement& placement)
{
    juce::uint32 value = 0;

    switch (record.type)
    {
        case 0x00:  return readDataRecord (record, placement);
        // A type 01 record that isEnd did not accept adds no data; its payload is only summed, and
        // parse reads on.
        case 0x01:  return record.readData (nullptr);

        case 0x02:
            if (! record.readValue (2, value) || value != 0)
                return false;

            extendedSegmentAddress = (juce::uint16) value;
            return true;

        case 0x03:
            if (! record.readValue (4, value))
                return false;

            startSegmentAddress = value;
            return true;

        case 0x04:
            if (! record.readValue (2, value))
                return false;

            // The upper half of the address for the data records that follow, until another type
            // 04 record replaces it.
            extendedLinearAddress = (juce::uint16) value;
            return true;

        case 0x05:
            if (! record.readValue (4, value))
                return false;

            startLinearAddress = value;
            return true;

        default:
            return false;
    }
}

bool IntelHexReader::readDataRecord (Record& record, Placement& placement)
{
    // With 0x0800 as the upper half and 0x0100 in the record this is 0x08000100. In 64 bits the
    // end of the record cannot wrap.
    const auto absolute = ((juce::uint64) extendedLinearAddress << 16) + (juce::uint64) record.address();

    // The end is exclusive, so a record whose last byte lies at 0xFFFFFFFF still passes.
    if (absolute + record.count > 0x100000000ull)
        return false;

    // A record that does not follow the last continues the segment ending where it begins, else
    // starts one; one whose start a segment already has is dropped, with those that continue it.
    if (absolute != placement.expectedNext)
    {
        placement.current = nullptr;
        placement.discarding = false;

        // A segment at 0x08000000 holding 16 bytes is continued by a record at 0x08000010, even
        // when other segments were read in between.
        for (auto& [start, bytes] : segments)
        {
            if ((juce::uint64) start + bytes.size() == absolute)
            {
                placement.current = &bytes;
                break;
            }
        }

        if (placement.current == nullptr)
        {
            // try_emplace leaves an existing segment as it is and reports inserted as false, which
            // turns the record into a dropped one.
            const auto [it, inserted] = segments.try_emplace ((juce::uint32) absolute);
            placement.current = inserted ? &it->second : nullptr;
            placement.discarding = ! inserted;
        }
    }

    // A dropped record is still read, so its digits are checked and its checksum can be tested.
    if (! record.readData (placement.discarding ? nullptr : placement.current))
        return false;

    // Advances for dropped records too, which is how the ones continuing them skip the search
    // above and stay dropped. The initial value, all bits set, equals no 32-bit address, so the
    // first data record always searches.
    placement.expectedNext = absolute + record.count;
    return true;
}

// The data pointer belongs to the segment and is good only until the reader is cleared or parses
// again.
void IntelHexReader::forEachSegment (const std::function<void (juce::uint32, const juce::uint8*, juce::uint32)>& callback) const
{
    for (const auto& [start, bytes] : segments)
        callback (start, bytes.data(), (juce::uint32) bytes.size());
}

std::vector<juce::uint8> IntelHexReader::readBytes (juce::uint32 address, size_t maxCount) const
{
    // Segments can overlap, as a record starting inside another segment opens its own; the one
    // with the lowest start then answers.
    for (const auto& [start, bytes] : segments)
    {
        if (start <= address && (juce::uint64) start + bytes.size() > address)
        {
            const auto offset = (size_t) (address - start);
            // For a segment of 8 bytes at 0x100, address 0x106 and maxCount 4, the offset is 6 and
            // only 2 bytes are returned.
            const auto n = juce::jmin (maxCount, bytes.size() - offset);
            return { bytes.begin() + (std::ptrdiff_t) offset, bytes.begin() + (std::ptrdiff_t) (offset + n) };
        }
    }

    return {};
}

// Drops the segments only; the start and extended addresses keep their values until the next
// parse.
void IntelHexReader::clear()
{
    segments.clear();
}
