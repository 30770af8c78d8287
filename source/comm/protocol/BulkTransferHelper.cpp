/*
 * Cuts outgoing data into blocks and collects the bytes of each one. The constructor does the
 * whole run: it adds an empty block, sets the cursor and calls the caller's function, whose
 * appends land in the last block of the inherited list. The two static writers put finished blocks
 * into a stream without their first `skip` bytes.
 */
#include "comm/protocol/BulkTransferHelper.h"

#include "shell/ByteOrder.h"

BulkTransferHelper::BulkTransferHelper (std::uint16_t transferType, std::uint16_t header, int mode, std::uint32_t amount,
                                        const PerBlock& perBlock)
    : headerSize (header)
{
    type = transferType;

    // The callback runs while the constructor is still running, so it must work through the
    // pointer it is given, not the variable being initialised.
    const auto addBlock = [&]
    {
        blocks.emplace_back();

        if (perBlock)
            perBlock (this);
    };

    if (mode == bySize)
    {
        // A header of 8 leaves 504 data bytes, so 1200 become 504, 504 and 192. A header of 512
        // would leave 0 and the loop would never end; a larger one would wrap round.
        const auto mostPerBlock = maxBlockSize > headerSize ? maxBlockSize - headerSize : 1u;

        if (amount == 0)
        {
            addBlock();
            return;
        }

        while (chunkOffset < amount)
        {
            chunkLength = juce::jmin (amount - chunkOffset, mostPerBlock);
            addBlock();
            // Moved only after the callback, which reads the start of its own data here.
            chunkOffset += chunkLength;
        }
    }
    else if (mode == byRecord)
    {
        // The cursor stays at 0 in this mode.
        for (std::uint32_t i = 0; i < amount; ++i)
            addBlock();
    }
}

std::vector<std::uint8_t>& BulkTransferHelper::currentBlock()
{
    if (blocks.empty())
        blocks.emplace_back();

    return blocks.back();
}

void BulkTransferHelper::appendBytes (const std::uint8_t* data, size_t length)
{
    // Tested before currentBlock(), so an empty append creates no block. The data must not lie
    // inside the block itself, since growing it may move the bytes.
    if (data != nullptr && length > 0)
        currentBlock().insert (currentBlock().end(), data, data + length);
}

void BulkTransferHelper::appendBytes (const std::uint8_t* begin, const std::uint8_t* end)
{
    if (begin != nullptr && end > begin)
        appendBytes (begin, (size_t) (end - begin));
}

void BulkTransferHelper::appendBytes (const std::vector<std::uint8_t>& bytes)
{
    appendBytes (bytes.data(), bytes.size());
}

void BulkTransferHelper::setByte (size_t position, std::uint8_t value)
{
    auto& block = currentBlock();

    if (position < block.size())
        block[position] = value;
}

void BulkTransferHelper::appendLittleEndian (std::uint32_t value)
{
    ByteOrder::appendLittleEndian32 (currentBlock(), value);
}

void BulkTransferHelper::appendChunkHeader()
{
    appendBytes (makeChunkRequest (chunkLength, chunkOffset));
}

void BulkTransferHelper::appendChunkHeaderSwapped()
{
    appendLittleEndian (chunkOffset);
    appendLittleEndian (chunkLength);
}

void BulkTransferHelper::appendTextFields (const std::vector<std::pair<juce::String, int>>& fields)
{
    auto& block = currentBlock();
    // Kept as an index, since the resize may move the block's storage.
    auto position = block.size();
    size_t total = 0;

    for (const auto& field : fields)
        total += (size_t) juce::jmax (0, field.second);

    block.resize (block.size() + total, 0);

    for (const auto& [text, width] : fields)
    {
        const auto fieldWidth = (size_t) juce::jmax (0, width);
        const auto bytes = (size_t) text.getNumBytesAsUTF8();
        // A text that fills its field has no zero after it.
        std::memcpy (block.data() + position, text.toRawUTF8(), juce::jmin (bytes, fieldWidth));
        position += fieldWidth;
    }
}

void BulkTransferHelper::writeBlocksToStream (const Blocks& blocks, size_t skip, juce::OutputStream& stream,
                                              const std::function<void (const std::vector<std::uint8_t>&)>& perBlock)
{
    for (const auto& block : blocks)
    {
        if (block.size() < skip)
            continue;

        // Also called for a block of exactly `skip` bytes, though nothing is then written.
        if (perBlock)
            perBlock (block);

        if (block.size() > skip)
            stream.write (block.data() + skip, block.size() - skip);
    }
}

void BulkTransferHelper::writeFlaggedBlocks (Blocks& blocks, juce::OutputStream& stream, size_t skip)
{
    for (const auto& block : blocks)
    {
        if (block.size() < 4 || block.size() < skip)
            continue;

        if (block[0] == 0 && block[1] == 0 && block[2] == 0 && block[3] == 0)
            continue;

        if (block.size() > skip)
            stream.write (block.data() + skip, block.size() - skip);
    }

    blocks.clear();
}
