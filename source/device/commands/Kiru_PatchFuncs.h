#pragma once

#include "comm/protocol/BulkTransferRecord.h"
#include "device/KiruDeviceProperties.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class Comm;

/**
    The audio-engine parameter addresses of the sound patches, in both directions: one table,
    generated from the patch classes' parameter lists, feeds the read-back of the device's patch
    blocks into the link's patch wrappers and the senders that turn a patch change into one
    batched write.

        address = 0x1000 x (block + 1) + the parameter's offset in the block's device record
        block 0 the kit (drums 0-4, cymbals 0-2, the shaker), 1-3 the Bass, Chords and Lead synth
        patches, 4 the mixer; the block is also the write batch the address joins

    The table holds the 494 sent parameters in binding order (wrapper by wrapper, each in its
    class's order, which is ascending address order). 467 of them are read back; nine per synth
    part (offsets 0x30-0x37 and 0x51) are only sent. Read-back rows keep the table's order, so the
    kit is applied drum by drum.

    Threads: the decoder only reads bytes and may run on any thread; applying its values and
    binding the senders touch the device tree and run on the message thread.
*/
namespace Kiru_PatchFuncs
{
    /** The link's patch wrapper a parameter belongs to, in binding order. */
    enum class PatchTarget : std::uint8_t
    {
        drum0, drum1, drum2, drum3, drum4, cymbal0, cymbal1, cymbal2, shaker,
        bassSynth, chordsSynth, leadSynth, mixer
    };

    constexpr int numTargets = static_cast<int> (PatchTarget::mixer) + 1;
    constexpr int numBlocks = 5;

    /** One sent parameter. */
    struct ParameterAddress
    {
        std::uint16_t address = 0;
        PatchTarget target = PatchTarget::drum0;
        std::uint8_t parameter = 0;     // index in its class's parameter list
        bool readBack = true;
        const char* name = "";          // the patch tree's property
    };

    constexpr int numParameters = 494;
    constexpr int numReadbackRows = 467;

    /** Every parameter address, in binding order. */
    const std::array<ParameterAddress, numParameters>& parameterAddresses();

    /** The block (= write batch, = KiruMode::ModeId) and its base address of a target. */
    int blockOfTarget (PatchTarget target) noexcept;
    constexpr std::uint16_t blockBase (int block) noexcept   { return static_cast<std::uint16_t> (0x1000 * (block + 1)); }

    /** A read-back row: an index into parameterAddresses(). */
    struct PatchReadbackEntry
    {
        int parameterIndex = 0;
        std::uint16_t address = 0;
    };

    /** The read-back rows of each block (kit, Bass, Chords, Lead, mixer), in table order; built
        once, thread-safely. */
    const std::array<std::vector<PatchReadbackEntry>, numBlocks>& patchReadbackTables();

    /** Bytes before the record in a pulled patch block; the read-back skips them. */
    constexpr int blockHeaderSize = 3;

    /** The most a whole patch pull may bring: each block's record fits in 256 bytes behind its
        header. */
    constexpr std::uint32_t maxPatchPullBytes = (std::uint32_t) numBlocks * (blockHeaderSize + 256);

    /** The length a block needs for all its rows: 223, 131 or 49. */
    int requiredBlockLength (int block);

    /** One decoded value: which parameter, and its byte. */
    struct PatchValue
    {
        int parameterIndex = 0;
        std::uint8_t value = 0;
    };

    /** Reads the rows each block holds, in table order. A block shorter than its table needs
        decodes only the rows within it (one log line); blocks beyond the fifth are ignored. */
    std::vector<PatchValue> decodePatchBlocks (const BulkTransferRecord::Blocks& blocks);

    /** Stores the values through the link's own patch wrappers, without notifying them, so the
        senders on those wrappers stay silent while every other listener hears a change. */
    void applyPatchValues (KiruDeviceProperties& mirror, const std::vector<PatchValue>& values);

    /** The pull of the five patch blocks: type TYPE_SYNTH_PATCH, one request [0x00, block] per
        block. `onDecoded` gets the decoded values on the thread that completes the pull. */
    BulkTransferRecord makePatchDataRequest (std::function<void (std::vector<PatchValue>)> onDecoded);

    /** Binds every patch parameter's callback of the mirror to a write of its address through
        `comm`'s write batches, then lets each patch wrapper listen; binds updateCommand to the
        update-synth-part write (a value above the last batch is logged and dropped). Binding
        again replaces the callbacks. */
    void bindParameterSenders (KiruDeviceProperties& mirror, Comm& comm);

    /** A line of the program's log under "Kiru_PatchFuncs". */
    void log (const juce::String& text);
}
