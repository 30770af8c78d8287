/*
 * Gives the names of bulk transfer types for log texts and builds the 8-byte request for one chunk
 * of a pull, length first, then offset.
 */
#include "comm/engine/BulkTransferRecord.h"

#include "shell/ByteOrder.h"

juce::String bulkTransferTypeName (int type)
{
    // Indexed by the type's number, so the order matters: 1 gives TYPE_MODIFIER, 14 is out of
    // range.
    static constexpr const char* names[] {
        "TYPE_NONE", "TYPE_MODIFIER", "TYPE_USER_PARAMS", "TYPE_MR_SKR", "TYPE_MR_CTRLR", "TYPE_ML_DATA_XFER",
        "TYPE_ML_META_XFER", "TYPE_BEZIER", "TYPE_GESTURE_CURVES", "TYPE_EVENT_CURVES", "TYPE_PATTERNS",
        "TYPE_SYNTH_PATCH", "TYPE_FILE_TRANSFER", "TYPE_DIRECTORY_LS"
    };

    if (type < 0 || type >= (int) std::size (names))
        return "<unknown type>";

    return names[type];
}

std::vector<std::uint8_t> BulkTransferRecord::makeChunkRequest (std::uint32_t length, std::uint32_t chunkOffset)
{
    std::vector<std::uint8_t> request;

    ByteOrder::appendLittleEndian32 (request, length);
    ByteOrder::appendLittleEndian32 (request, chunkOffset);

    return request;
}
