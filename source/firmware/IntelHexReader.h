#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

/**
    Reads the text of an Intel HEX firmware file into memory segments: runs of consecutive bytes
    keyed by their start address, in ascending order.

    Records of types 00 to 05 are read. A data record continues the segment it follows without a
    gap, else one that ends where it begins, else starts a new one; a record that would start a
    second segment at the address of an existing one is dropped, with those that continue it. The
    end is the record ":00000001FF" exactly. Text between records is skipped.

    parse fails on: no leading ":", a short record, a digit position holding anything but a hex
    digit, a wrong checksum, an unknown record type, a type 02 record with a non-zero value (this
    reader does not apply segment addresses, so data after one would land in the wrong place), a
    record reaching past 0xFFFFFFFF, or data ending before the end record. Segments read before a
    failure stay. One thread at a time.
*/
class IntelHexReader
{
public:
    bool parse (const juce::MemoryBlock& fileBytes);
    bool parse (const char* text, size_t size);

    /** Calls `callback` (address, bytes, size) once per segment in ascending address order. */
    void forEachSegment (const std::function<void (juce::uint32, const juce::uint8*, juce::uint32)>& callback) const;

    /** Up to `maxCount` bytes from `address` on, of the first segment holding that address, never
        gathered across two segments; empty when none holds it. */
    std::vector<juce::uint8> readBytes (juce::uint32 address, size_t maxCount) const;

    void clear();

    size_t getNumSegments() const noexcept                    { return segments.size(); }
    juce::uint32 getStartSegmentAddress() const noexcept      { return startSegmentAddress; }
    juce::uint32 getStartLinearAddress() const noexcept       { return startLinearAddress; }
    juce::uint16 getExtendedSegmentAddress() const noexcept   { return extendedSegmentAddress; }
    juce::uint16 getExtendedLinearAddress() const noexcept    { return extendedLinearAddress; }

private:
    struct Record;

    /** Where data records go, from one record to the next. */
    struct Placement
    {
        std::vector<juce::uint8>* current = nullptr;    // the segment the next data continues
        bool discarding = false;                        // continuing a record that found its start taken
        juce::uint64 expectedNext = ~(juce::uint64) 0;  // the address that continues it
    };

    /** A record of a type other than end: its value or data, with every payload byte summed. */
    bool readRecord (Record& record, Placement& placement);
    bool readDataRecord (Record& record, Placement& placement);

    juce::uint32 startSegmentAddress = 0;
    juce::uint32 startLinearAddress = 0;
    juce::uint16 extendedSegmentAddress = 0;
    juce::uint16 extendedLinearAddress = 0;
    std::map<juce::uint32, std::vector<juce::uint8>> segments;
};
