#pragma once

#include "content/KiruLoopData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/**
    The device looper's 20-byte metadata record of one part, in memory. Little-endian; no header,
    version or checksum (a transfer adds its own).

    byte  0-3    write index
          4-7    record start time
          8-11   record stop time
          12-15  last event time
          16-17  number of bars
          18-19  reserved: written 0, not kept when read
    A device's answer may end after the bars; the bytes it lacks read as 0. The reader and the
    writer walk one table of these fields (LoopMetadataRecord.cpp), checked at compile time to hold
    each byte once.
*/
struct LoopMetadataRecord
{
    static constexpr size_t size = 20;

    std::uint32_t writeIndex = 0;
    std::uint32_t recordStartTime = 0;
    std::uint32_t recordStopTime = 0;
    std::uint32_t lastEventTime = 0;
    std::uint16_t bars = 0;
    std::uint16_t reserved = 0;

    /** Reads up to 20 bytes (data may be null when numBytes is 0); bytes beyond them are ignored. */
    static LoopMetadataRecord fromBytes (const std::uint8_t* data, size_t numBytes);
    /** Exactly 20 bytes. */
    std::vector<std::uint8_t> toBytes() const;

    /** The loop's metadata as its tree holds it (a property missing, or no tree, reads 0; the bars
        keep their low 16 bits). */
    static LoopMetadataRecord fromLoop (const KiruLoopData& loop);
    /** Writes the five values through the loop's setters (which do not notify the loop itself). */
    void storeInto (KiruLoopData& loop) const;
};
