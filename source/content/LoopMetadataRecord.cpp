/*
 * Carries a loop's metadata between the device's byte record and the loop's tree. Bytes pass
 * through one field table in both directions, while fromLoop and storeInto copy field by field
 * through the loop's getters and setters. The event data and its checksum are not part of the
 * record and stay untouched.
 */
#include "content/LoopMetadataRecord.h"

#include "shell/RecordTable.h"

namespace
{
    using F = RecordField;
    using L = LoopMetadataRecord;

    // Each row ties a member to its width and byte offset. The fields adjoin: four of 4 bytes fill
    // 0 to 15, two of 2 bytes fill 16 to 19.
    constexpr RecordTable<L>::Row loopMetadataRows[] {
        recordRow<&L::writeIndex>       (F::u32 (0)),
        recordRow<&L::recordStartTime>  (F::u32 (4)),
        recordRow<&L::recordStopTime>   (F::u32 (8)),
        recordRow<&L::lastEventTime>    (F::u32 (12)),
        recordRow<&L::bars>             (F::u16 (16)),
        recordRow<&L::reserved>         (F::u16 (18)),
    };

    constexpr RecordTable<L> loopMetadataTable { loopMetadataRows };
    static_assert (loopMetadataTable.isSound());
}

LoopMetadataRecord LoopMetadataRecord::fromBytes (const std::uint8_t* data, size_t numBytes)
{
    LoopMetadataRecord record;
    loopMetadataTable.read (data, numBytes, record);
    // Drops whatever the device sent here, so that a record read and written again carries 0.
    record.reserved = 0;
    return record;
}

std::vector<std::uint8_t> LoopMetadataRecord::toBytes() const
{
    std::vector<std::uint8_t> bytes;
    loopMetadataTable.write (*this, bytes);
    return bytes;
}

LoopMetadataRecord LoopMetadataRecord::fromLoop (const KiruLoopData& loop)
{
    LoopMetadataRecord record;
    // The tree holds signed ints. The casts here and in storeInto keep all 32 bits, so 0xffffffff
    // is -1 in the tree and comes back unchanged.
    record.writeIndex = static_cast<std::uint32_t> (loop.getWriteIndex());
    record.recordStartTime = static_cast<std::uint32_t> (loop.getRecordStartTime());
    record.recordStopTime = static_cast<std::uint32_t> (loop.getRecordStopTime());
    record.lastEventTime = static_cast<std::uint32_t> (loop.getLastEventTime());
    record.bars = static_cast<std::uint16_t> (loop.getNBars());
    return record;
}

void LoopMetadataRecord::storeInto (KiruLoopData& loop) const
{
    loop.setWriteIndex (static_cast<int> (writeIndex));
    loop.setRecordStartTime (static_cast<int> (recordStartTime));
    loop.setRecordStopTime (static_cast<int> (recordStopTime));
    loop.setLastEventTime (static_cast<int> (lastEventTime));
    loop.setNBars (bars);
}
