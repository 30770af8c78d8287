#pragma once

#include "comm/protocol/BulkTransferRecord.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

/**
    Builds the blocks of an outgoing bulk transfer: a BulkTransferRecord with a cursor, filled
    block by block by a callback of the caller's.

    Size mode cuts `amount` data bytes into blocks of at most 512 bytes including a header of
    `headerSize` bytes: before each call of `perBlock`, a new empty block is added, chunkLength is
    the data that block carries and chunkOffset where that data starts in the whole stream (no
    data gives one block). Record mode calls `perBlock` `amount` times, one new block each. The
    callback appends the block's bytes with the append operations.

        BulkTransferHelper helper (TYPE_FILE_TRANSFER, 8, BulkTransferHelper::bySize, 1200,
                                   [&] (BulkTransferHelper* h)
                                   {
                                       h->appendChunkHeader();
                                       h->appendBytes (data + h->chunkOffset, h->chunkLength);
                                   });
        // three blocks: 512, 512 and 200 bytes

    The record part starts with no save command, block 0, blockSent true, offset 0, no flags and no
    callbacks.
*/
class BulkTransferHelper : public BulkTransferRecord
{
public:
    enum Mode { bySize = 0, byRecord = 1 };

    static constexpr std::uint32_t maxBlockSize = 512;

    using PerBlock = std::function<void (BulkTransferHelper*)>;

    BulkTransferHelper (std::uint16_t type, std::uint16_t headerSize, int mode, std::uint32_t amount, const PerBlock& perBlock);

    /** The block being filled (the last one); none before the first block is added. */
    std::vector<std::uint8_t>& currentBlock();

    std::uint32_t chunkLength = 0;
    std::uint32_t chunkOffset = 0;
    std::uint16_t headerSize = 0;

    void appendBytes (const std::uint8_t* data, size_t length);
    void appendBytes (const std::uint8_t* begin, const std::uint8_t* end);
    void appendBytes (const std::vector<std::uint8_t>& bytes);

    /** Overwrites one byte of the current block; a position outside it changes nothing. */
    void setByte (size_t position, std::uint8_t value);

    /** chunkLength, then chunkOffset, each 32-bit little-endian (the chunk request layout). */
    void appendChunkHeader();

    /** chunkOffset, then chunkLength, each 32-bit little-endian. */
    void appendChunkHeaderSwapped();

    /** Grows the block by the sum of the widths, zero-filled, and writes each text's UTF-8 bytes at
        the start of its own field, cut to the field's width. */
    void appendTextFields (const std::vector<std::pair<juce::String, int>>& fields);

    /** For each block in order: `perBlock` with the block, then the block's bytes from `skip` on
        into the stream. A block shorter than `skip` holds no whole header: it is skipped. */
    static void writeBlocksToStream (const Blocks& blocks, size_t skip, juce::OutputStream& stream,
                                     const std::function<void (const std::vector<std::uint8_t>&)>& perBlock = {});

    /** Writes, from `skip` on, every block whose first four bytes are not all zero (blocks shorter
        than four bytes or than `skip` are left out), then empties the list. */
    static void writeFlaggedBlocks (Blocks& blocks, juce::OutputStream& stream, size_t skip);

private:
    void appendLittleEndian (std::uint32_t value);
};
