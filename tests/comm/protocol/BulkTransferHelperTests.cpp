// The bulk-transfer block builder and the helpers that join received blocks.

#include "comm/protocol/BulkTransferHelper.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    // Neighbouring bytes differ by 7 (modulo 256), so a block copied from a slightly wrong offset
    // fails the comparison: offset 0 starts with 1, offset 504 with 201.
    Bytes pattern (size_t size)
    {
        Bytes data (size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (std::uint8_t) (i * 7 + 1);
        return data;
    }

    // Low byte first, the order the chunk header is checked against: 504 (0x1F8) becomes F8 01 00
    // 00.
    Bytes littleEndian (std::uint32_t value)
    {
        return { (std::uint8_t) value, (std::uint8_t) (value >> 8), (std::uint8_t) (value >> 16), (std::uint8_t) (value >> 24) };
    }
}

TEST (BulkTransferHelperTest, SizeModeCutsTheDataIntoBlocksOfAtMost512BytesWithTheirHeader)
{
    // A chunk pair is length, then offset. The header size is taken off the 512-byte limit: with
    // 8, 1200 bytes give 504 + 504 + 192 at offsets 0, 504 and 1008.
    struct Case { const char* name; std::uint32_t total; std::uint16_t header; std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks; };
    const Case cases[] {
        { "1200 bytes, 8-byte header", 1200, 8, { { 504, 0 }, { 504, 504 }, { 192, 1008 } } },
        { "exactly one block",          504, 8, { { 504, 0 } } },
        { "one byte more",              505, 8, { { 504, 0 }, { 1, 504 } } },
        { "no data: one block",           0, 8, { { 0, 0 } } },
        { "no header",                 1024, 0, { { 512, 0 }, { 512, 512 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto data = pattern (c.total);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;

        // The callback runs inside the constructor, once per block, and finds chunkLength and
        // chunkOffset already set for the block it is to fill. That is why `seen` is complete as
        // soon as the helper exists.
        BulkTransferHelper helper (TYPE_FILE_TRANSFER, c.header, BulkTransferHelper::bySize, c.total, [&] (BulkTransferHelper* h)
        {
            seen.emplace_back (h->chunkLength, h->chunkOffset);
            h->appendChunkHeader();
            h->appendBytes (data.data() + h->chunkOffset, h->chunkLength);
        });

        EXPECT_EQ (seen, c.chunks);
        // Fatal on a mismatch, because the loop below indexes the helper's blocks by the expected
        // count.
        ASSERT_EQ (helper.blocks.size(), c.chunks.size());

        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            const auto& block = helper.blocks[i];
            const auto [length, offset] = c.chunks[i];
            // The 8 bytes come from the callback's appendChunkHeader, not from the constructor's
            // header argument, which only shortens the chunks. The case with header 0 therefore
            // yields blocks of 520 bytes.
            ASSERT_EQ (block.size(), 8 + length);
            EXPECT_EQ (Bytes (block.begin(), block.begin() + 4), littleEndian (length));
            EXPECT_EQ (Bytes (block.begin() + 4, block.begin() + 8), littleEndian (offset));
            EXPECT_EQ (Bytes (block.begin() + 8, block.end()), Bytes (data.begin() + offset, data.begin() + offset + length));
        }

        // The record part starts ready to send, without a save step.
        EXPECT_EQ (helper.type, TYPE_FILE_TRANSFER);
        EXPECT_EQ (helper.saveCommandId, BulkTransferRecord::noSaveCommand);
        EXPECT_TRUE (helper.blockSent);
        EXPECT_FALSE (helper.isPull || helper.chunked || helper.txFailureAllowed);
    }
}

TEST (BulkTransferHelperTest, RecordModeMakesOneBlockPerRecordAndOtherModesNone)
{
    // Shared by the three helpers: it supplies the record bytes 0, 1 and 2, and a final value of 3
    // proves that the last two helpers never ran their callbacks.
    int calls = 0;
    BulkTransferHelper three (TYPE_MODIFIER, 0, BulkTransferHelper::byRecord, 3, [&] (BulkTransferHelper* h)
    {
        h->appendBytes (Bytes { (std::uint8_t) calls++ });
    });
    EXPECT_EQ (three.blocks, (BulkTransferRecord::Blocks { { 0 }, { 1 }, { 2 } }));

    BulkTransferHelper none (TYPE_MODIFIER, 0, BulkTransferHelper::byRecord, 0, [&] (BulkTransferHelper*) { ++calls; });
    // Mode 7 is neither bySize nor byRecord, so even a total of 100 makes no block.
    BulkTransferHelper other (TYPE_MODIFIER, 0, 7, 100, [&] (BulkTransferHelper*) { ++calls; });
    EXPECT_TRUE (none.blocks.empty());
    EXPECT_TRUE (other.blocks.empty());
    EXPECT_EQ (calls, 3);
}

TEST (BulkTransferHelperTest, AppendOperationsWriteTheirLayouts)
{
    // A total of 0 in size mode still runs the callback once, which gives exactly one block to
    // write the layouts into.
    BulkTransferHelper helper (TYPE_DIRECTORY_LS, 8, BulkTransferHelper::bySize, 0, [] (BulkTransferHelper* h)
    {
        // The eight bytes of the two values all differ, so a swapped word or a wrong byte order
        // shows in the result.
        h->chunkLength = 0x01020304;
        h->chunkOffset = 0x0A0B0C0D;
        h->appendChunkHeader();
        h->appendChunkHeaderSwapped();
        h->appendTextFields ({ { "Song", 8 }, { "", 4 }, { "toolong", 3 } });
        // Comes after the appends because it overwrites an existing byte: the length's low byte
        // 0x04 becomes 0xFF.
        h->setByte (0, 0xFF);
        h->setByte (10000, 0xFF);   // outside: nothing
    });

    const Bytes expected {
        0xFF, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A,     // length then offset (first byte overwritten)
        0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01,     // offset then length
        'S', 'o', 'n', 'g', 0, 0, 0, 0,                      // four letters in a field of 8
        0, 0, 0, 0,                                          // an empty text of width 4
        't', 'o', 'o'                                        // cut to its field
    };
    ASSERT_EQ (helper.blocks.size(), 1u);
    EXPECT_EQ (helper.blocks[0], expected);
}

TEST (BulkTransferHelperTest, JoiningBlocksSkipsTheirHeaderAndBlocksTooShortToHoldOne)
{
    // In order: a non-zero header with data, a block shorter than the header, a zero header with
    // data, and a header alone.
    const BulkTransferRecord::Blocks blocks { { 1, 2, 3, 4, 'a', 'b' }, { 9, 9 }, { 0, 0, 0, 0, 'c' }, { 5, 5, 5, 5 } };

    juce::MemoryOutputStream joined;
    int perBlockCalls = 0;
    // The header's content doesn't matter here, so 'c' is joined despite its zero word. The
    // header-only block adds no text but still counts as a call, hence three.
    BulkTransferHelper::writeBlocksToStream (blocks, 4, joined, [&] (const Bytes&) { ++perBlockCalls; });
    EXPECT_EQ (joined.toString(), "abc");
    EXPECT_EQ (perBlockCalls, 3) << "the two-byte block holds no header and is skipped";

    // A copy, since writeFlaggedBlocks empties the list it is given.
    auto flagged = blocks;
    juce::MemoryOutputStream written;
    BulkTransferHelper::writeFlaggedBlocks (flagged, written, 4);
    EXPECT_EQ (written.toString(), "ab") << "blocks whose first word is zero, or that are too short, are left out";
    EXPECT_TRUE (flagged.empty());
}
