#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** What a bulk transfer carries; sent with the first piece of every block. */
enum BulkTransferType : std::uint16_t
{
    TYPE_NONE           = 0,
    TYPE_MODIFIER       = 1,
    TYPE_USER_PARAMS    = 2,
    TYPE_MR_SKR         = 3,
    TYPE_MR_CTRLR       = 4,
    TYPE_ML_DATA_XFER   = 5,
    TYPE_ML_META_XFER   = 6,
    TYPE_BEZIER         = 7,
    TYPE_GESTURE_CURVES = 8,
    TYPE_EVENT_CURVES   = 9,
    TYPE_PATTERNS       = 10,
    TYPE_SYNTH_PATCH    = 11,
    TYPE_FILE_TRANSFER  = 12,
    TYPE_DIRECTORY_LS   = 13
};

/** "TYPE_NONE" ... "TYPE_DIRECTORY_LS"; "<unknown type>" for any other value. */
juce::String bulkTransferTypeName (int type);

/**
    One queued bulk transfer: the blocks pushed to the device, or the request blocks of a pull.

    The record is moved into the engine's bulk queue by Comm::addBulkTransfer and belongs to the
    engine from then on; it leaves the queue when the transfer ends, well or badly. The cursor
    fields (blockIndex, blockSent, offset) are the engine's.
*/
struct BulkTransferRecord
{
    using Blocks = std::vector<std::vector<std::uint8_t>>;

    static constexpr std::uint16_t noSaveCommand = 0xFFFF;

    std::uint16_t type = TYPE_NONE;

    /** The System parameter of the save step after a successful push; noSaveCommand for none. */
    std::uint16_t saveCommandId = noSaveCommand;

    std::uint16_t blockIndex = 0;
    bool blockSent = true;
    std::uint16_t offset = 0;

    Blocks blocks;

    bool isPull = false;

    /** A pull that the device reports as failed ends without a comms error. */
    bool txFailureAllowed = false;

    /** A pull whose first block's data begins with the 32-bit little-endian length of the whole;
        the engine then asks for the rest in chunks of at most maxChunkLength bytes. */
    bool chunked = false;

    /** For a total-length-first pull: the largest total this pull takes (at most maxTotalLength);
        a device that announces more fails the pull before any of it is asked for. */
    std::uint32_t totalLimit = maxTotalLength;

    /** How long each status step of the transfer may hear "still processing" before the
        transfer fails: a second, unless the device needs longer to prepare (a long listing). */
    int statusWaitMs = defaultStatusWaitMs;

    /** Called once, on the link's thread, with the total the device announced and the limit it
        broke, just before such a pull fails (onFailed follows): the reason is then a size. */
    std::function<void (std::uint32_t total, std::uint32_t limit)> onTooLarge;

    /** Called with the received buffers (one per request block) when a pull ends well. */
    std::function<void (Blocks)> onComplete;

    /** Asked after each pulled block; true ends the pull there. */
    std::function<bool()> stopAfterBlock;

    /** The same, asked with the blocks received so far (on the link's thread): a pull that needs
        only the beginning of what the device holds ends once that has come, and onComplete then
        gets what came. */
    std::function<bool (const Blocks& received)> stopOnReceived;

    /** Asked once, when the transfer's first piece is about to leave; true drops the transfer
        there, unsent and unreported (a request it depends on has failed). */
    std::function<bool()> skipAtStart;

    /** For a push whose data is read as it goes out (a file): completes each block, on the link's
        thread, just before the block's first piece leaves; false fails the transfer there. Each
        block is let go once the device has taken it, so the record never holds the whole data. */
    std::function<bool (std::vector<std::uint8_t>& block)> fillBlock;

    /** Called once, on the link's thread, when the transfer ends badly after it started (a step
        reported as failed, the watchdog, a block that could not be filled); not when a disconnect
        or skipAtStart drops it. */
    std::function<void()> onFailed;

    static constexpr int defaultStatusWaitMs = 1000;

    /** The most that one chunk request of a total-length-first pull asks for. */
    static constexpr std::uint32_t maxChunkLength = 502;

    /** The largest total a total-length-first pull may announce. */
    static constexpr std::uint32_t maxTotalLength = 64u * 1024u * 1024u;

    /** A chunk request block: [length, 32-bit LE][offset, 32-bit LE]. */
    static std::vector<std::uint8_t> makeChunkRequest (std::uint32_t length, std::uint32_t offset);

    /** What is wrong with the device's answer to one chunk request of a total-length-first pull,
        or empty when nothing is: the answer is the request's own header ([length][offset], the
        same two values) followed by exactly `length` bytes. A padded or short answer, or one
        whose header tells another length or offset, is a fault. */
    static juce::String checkChunkReply (const std::vector<std::uint8_t>& request, const std::vector<std::uint8_t>& reply);

    /** The same for what follows the 32-bit total in the answer to the first request: nothing, or
        one header of a zero length (the device's empty first chunk) and nothing after it. */
    static juce::String checkTotalReplyRest (const std::vector<std::uint8_t>& rest);
};
