/*
 * Names the transfer types, and builds and checks the chunk messages of a pull. A reply is judged
 * against the request that asked for it, first by its eight-byte header and then by the number of
 * bytes behind it. Both checks return a message for a fault and an empty string for none.
 */
#include "comm/protocol/BulkTransferRecord.h"

#include "shell/ByteOrder.h"

juce::String bulkTransferTypeName (int type)
{
    // Indexed by the type's value, so the order must follow BulkTransferType.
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

    // A request for 502 bytes at 1004 becomes F6 01 00 00 EC 03 00 00.
    ByteOrder::appendLittleEndian32 (request, length);
    ByteOrder::appendLittleEndian32 (request, chunkOffset);

    return request;
}

juce::String BulkTransferRecord::checkChunkReply (const std::vector<std::uint8_t>& request, const std::vector<std::uint8_t>& reply)
{
    if (request.size() < 8)
        return "the chunk request is no header";

    const auto asked = ByteOrder::readLittleEndian32 (request.data());
    const auto askedOffset = ByteOrder::readLittleEndian32 (request.data() + 4);

    if (reply.size() < 8)
        return juce::String ((int) reply.size()) + " bytes came, fewer than a chunk header";

    const auto told = ByteOrder::readLittleEndian32 (reply.data());
    const auto toldOffset = ByteOrder::readLittleEndian32 (reply.data() + 4);
    const auto carried = (juce::int64) reply.size() - 8;

    // Compared before the size, so an answer to another request is reported by its header, not as
    // a wrong amount.
    if (told != asked || toldOffset != askedOffset)
        return "the header tells " + juce::String ((juce::int64) told) + " bytes at " + juce::String ((juce::int64) toldOffset)
             + ", " + juce::String ((juce::int64) asked) + " at " + juce::String ((juce::int64) askedOffset) + " were asked for";

    // A request for 502 bytes is met by a reply of exactly 510.
    if (carried != (juce::int64) told)
        return juce::String (carried) + " bytes came behind a header of " + juce::String ((juce::int64) told);

    return {};
}

juce::String BulkTransferRecord::checkTotalReplyRest (const std::vector<std::uint8_t>& rest)
{
    if (rest.empty())
        return {};

    // Only the length is tested; the offset in the last four bytes may hold any value.
    if (rest.size() == 8 && ByteOrder::readLittleEndian32 (rest.data()) == 0)
        return {};

    return juce::String ((int) rest.size()) + " bytes came behind the total, which announces them in no chunk";
}
