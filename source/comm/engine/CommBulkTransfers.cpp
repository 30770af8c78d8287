// Comm: bulk transfers, as a chain of send-queue entries; every continuation goes to the front of
// the queue, so that a running transfer is never interleaved with other requests.

#include "comm/engine/Comm.h"

#include "comm/KiruProtocolNames.h"
#include "shell/ByteOrder.h"

#include <limits>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The block piece's header: [1][0][4][offset hi][offset lo], then [type hi][type lo] on the
    // first piece of a block.
    constexpr size_t pieceHeaderSize = 5;

    // A block of a total-length-first pull may hold this much beyond what it asked for: room for
    // the device's own block header, never a second chunk.
    constexpr size_t pullBlockAllowance = BulkTransferRecord::maxChunkLength;

    Bytes systemRequest (std::uint16_t id)
    {
        return ByteOrder::parameterHeader (kiruGroupSystem, id);
    }
}

//==================================================================================================
void Comm::addBulkTransfer (BulkTransferRecord record, Action onStart, Action onError, const juce::String& name)
{
    // Held across both calls, so that the record and its queue entry are added together and in the
    // same order as those of other threads. The lock is re-entrant: queueBulkTransfer takes it
    // again.
    const juce::ScopedLock sl (bulkLock);
    bulkTransfers.push_back (std::move (record));
    initBulkTransfer (true, std::move (onStart), std::move (onError), name);
}

// atBack is true for a new transfer, which waits its turn, and false for the next block of the
// running one, which must come before everything queued.
void Comm::initBulkTransfer (bool atBack, Action onStart, Action onError, const juce::String& name)
{
    queueBulkTransfer (atBack, std::move (onStart), std::move (onError), "initBulkTransfer - " + name);
}

size_t Comm::getBulkTransferCount() const
{
    const juce::ScopedLock sl (bulkLock);
    return bulkTransfers.size();
}

void Comm::finishBulkTransfer()
{
    const juce::ScopedLock sl (bulkLock);

    // Tolerates an empty list, since a disconnect may have dropped the transfer already.
    if (! bulkTransfers.empty())
        bulkTransfers.pop_front();

    // With no block open, appendPulledData drops any data that still arrives for the ended pull.
    receivedBlocks.clear();
    pullOverflow = false;
}

void Comm::failBulkTransfer (const juce::String& text)
{
    // The record goes first, so that whatever handles the error no longer finds the failed
    // transfer at the front.
    finishBulkTransfer();
    reportCriticalCommsError (text);
}

void Comm::startBulkWatchdogUnlessRunning()
{
    // Called before the status request goes out: a quick answer must not find the watchdog still
    // showing the time-out of an earlier wait.
    if (! bulkTransferWatchdogTimer.isRunning())
        bulkTransferWatchdogTimer.restart();
}

//==================================================================================================
void Comm::queueBulkTransfer (bool atBack, Action onStart, Action onError, const juce::String& name)
{
    juce::String description;

    {
        const juce::ScopedLock sl (bulkLock);

        if (bulkTransfers.empty())
        {
            description = "<WARNING - unknown bulk transfer type - called from " + name + ">";
        }
        else
        {
            const auto& newest = bulkTransfers.back();
            description = juce::String (newest.isPull ? "Pulling" : "Pushing") + " " + bulkTransferTypeName (newest.type)
                        + " " + (newest.isPull ? "from" : "to") + " Kiru (called from " + name;
        }
    }

    // One entry sends one piece. Its success leads either to another entry for the next piece of
    // the block or, once the block is out, to the process command. onStart and onError belong to
    // this entry alone; the continuations pass none.
    enqueue ([this, onStart = std::move (onStart), onError = std::move (onError)] (SendQueueAction action)
    {
        switch (action)
        {
            case SendQueueAction::start:
                if (onStart)
                    onStart (SendQueueAction::start);

                sendNextBulkTransferBlock();
                break;

            case SendQueueAction::done_error:
                if (onError)
                    onError (SendQueueAction::done_error);

                failBulkTransfer ("queueBulkTransfer - done_error - command reported an error");
                break;

            case SendQueueAction::done_success:
            {
                const juce::ScopedLock sl (bulkLock);

                // The transfer was dropped while its piece was under way: nothing more is queued
                // and the chain ends here.
                if (bulkTransfers.empty())
                    break;

                // blockSent was set by sendNextBulkTransferBlock when the piece just acknowledged
                // reached the end of the block.
                if (bulkTransfers.front().blockSent)
                    queueProcessBulkTransfer();
                else
                    queueBulkTransfer (false, {}, {}, "bulk xfer SendQueueAction::done_success handler");
                break;
            }
        }
    }, "queueBulkTransfer (" + description + ")", atBack, 0);
}

// Builds the next piece of the front transfer's current block and moves offset past it. With
// largestBlockSize at 512 and a block of 1200 bytes, the first piece has 7 header bytes and
// carries 505, the second has 5 and carries 507 (offset 1012), and the third carries the last 188
// and sets blockSent. For a pull, the blocks sent this way are the requests that tell the device
// what to deliver.
void Comm::sendNextBulkTransferBlock()
{
    Bytes payload;
    bool noTransfer = false, noBytes = false;

    {
        const juce::ScopedLock sl (bulkLock);

        if (bulkTransfers.empty())
        {
            noTransfer = true;
        }
        else
        {
            auto& record = bulkTransfers.front();
            static const Bytes noBlock;
            // An index past the list yields an empty block instead of a read out of range; noBlock
            // is static because block only refers to it.
            const auto& block = record.blockIndex < record.blocks.size() ? record.blocks[record.blockIndex] : noBlock;

            payload = systemRequest (kSystemParameterRxBulkTransfer);
            ByteOrder::appendBigEndian16 (payload, record.offset);

            // The type goes out once per block, so a block's first piece has room for two bytes
            // fewer.
            if (record.offset == 0)
                ByteOrder::appendBigEndian16 (payload, record.type);

            // Computed as int, so that a limit smaller than the header gives 0 and not a huge
            // unsigned number.
            const auto room = (size_t) juce::jmax (0, (int) largestBlockSize.load() - (int) payload.size());
            const auto left = block.size() > record.offset ? block.size() - record.offset : 0;
            const auto count = juce::jmin (room, left);

            noBytes = count == 0;
            payload.insert (payload.end(), block.begin() + record.offset, block.begin() + (std::ptrdiff_t) (record.offset + count));
            record.offset = static_cast<std::uint16_t> (record.offset + count);
            // Set before the reply is known; it is acted on only in the entry's done_success.
            record.blockSent = record.offset >= block.size();
        }
    }

    if (noTransfer)
    {
        // The transfer was dropped (a disconnect) while its piece waited: nothing to send.
        log ("sendNextBulkTransferBlock - no bulk transfer is queued");
        // No command goes out, so no reply will come to end this entry.
        resetActiveSendEvent();
        return;
    }

    if (noBytes)
        reportCriticalCommsError ("ERROR - sendNextBulkTransferBlock has illegal number of bytes: 0");

    // Called with bulkLock released; payload is a copy of its own and does not refer to the
    // record.
    sendCommand (kiruCommandSet, payload, true, true, 0);
}

//==================================================================================================
void Comm::queueProcessBulkTransfer()
{
    // Asks the device to process the block it now holds. The direction is read from the front
    // record when the entry starts, and again on success to choose which status to poll.
    enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            bool isPull = false;
            {
                const juce::ScopedLock sl (bulkLock);
                isPull = ! bulkTransfers.empty() && bulkTransfers.front().isPull;
            }

            sendCommand (kiruCommandSet, systemRequest (isPull ? kSystemParameterProcessTxBulkTransfer
                                                               : kSystemParameterProcessRxBulkTransfer), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            failBulkTransfer ("queueProcessBulkTransfer -> SendQueueAction::done_error");
        }
        else
        {
            const juce::ScopedLock sl (bulkLock);

            if (bulkTransfers.empty())
                return;

            if (bulkTransfers.front().isPull)
                queueGetTxStatus();
            else
                queueGetRxStatus();
        }
    }, "queueProcessBulkTransfer", false, 0);
}

// Queues one status request. Its answer arrives through storeBulkTransferReply, which puts the
// status into an atomic, and onAnswer judges that value. The watchdog starts with the first poll
// of a wait and keeps running through the repeats, so its 1000 ms bound the whole wait and not
// each request.
void Comm::queueBulkStatusPoll (const juce::String& name, std::uint16_t id, const juce::String& failureText, std::function<void()> onAnswer)
{
    enqueue ([this, id, failureText, onAnswer = std::move (onAnswer)] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            startBulkWatchdogUnlessRunning();
            sendCommand (kiruCommandGet, systemRequest (id), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            // A watchdog left running would be taken over by the next wait, which would then have
            // only the rest of this one's time.
            bulkTransferWatchdogTimer.stop();
            failBulkTransfer (failureText);
        }
        else
        {
            onAnswer();
        }
    }, name, false, 0);
}

void Comm::pollBulkStatusAgainOrFail (const juce::String& timeoutText, void (Comm::*pollAgain)())
{
    // No pause between polls but the time each takes; the watchdog bounds the wait.
    if (bulkTransferWatchdogTimer.hasTimedOut())
        failBulkTransfer (timeoutText);
    else
        (this->*pollAgain)();
}

// Waits until the device has processed a pushed block: 2 means done, 1 failed, and other values
// mean that it is asked again. After the last block it goes on to the save command if the record
// has one.
void Comm::queueGetRxStatus()
{
    queueBulkStatusPoll ("queueGetRxStatus", kSystemParameterCheckProcessRxStatus, "queueGetRxStatus -> SendQueueAction::done_error", [this]
    {
        const auto status = rxStatus.load();

        if (status == 2)
        {
            // Stopped on success too, so that the wait for the next block or for the save starts
            // with its full time.
            bulkTransferWatchdogTimer.stop();
            const juce::ScopedLock sl (bulkLock);

            if (bulkTransfers.empty())
                return;

            auto& record = bulkTransfers.front();

            // With three blocks, index 0 moves to 1 and 1 to 2; at 2 the test 3 < 3 fails and the
            // push goes on to its end.
            if ((size_t) record.blockIndex + 1 < record.blocks.size())
            {
                ++record.blockIndex;
                // Offset 0 makes the next piece carry the type again, and blockSent must be false
                // or the chain would go to the process command after that one piece.
                record.offset = 0;
                record.blockSent = false;
                initBulkTransfer (false, {}, {}, "queueGetRxStatus");
            }
            else if (record.saveCommandId == BulkTransferRecord::noSaveCommand)
            {
                // No save is asked for, so the processed last block completes the push.
                finishBulkTransfer();
            }
            else
            {
                queueBulkProcessSaveCommand();
            }
        }
        else if (status == 1)
        {
            bulkTransferWatchdogTimer.stop();
            failBulkTransfer ("queueGetRxStatus -> rxStatus == RX_OP_FAILED");
        }
        else
        {
            pollBulkStatusAgainOrFail ("queueGetRxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()", &Comm::queueGetRxStatus);
        }
    });
}

void Comm::queueBulkProcessSaveCommand()
{
    enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            // Read from the record when the entry starts, as the transfer may have changed or gone
            // since it was queued.
            std::uint16_t saveId = BulkTransferRecord::noSaveCommand;
            {
                const juce::ScopedLock sl (bulkLock);
                if (! bulkTransfers.empty())
                    saveId = bulkTransfers.front().saveCommandId;
            }

            auto payload = systemRequest (saveId);
            payload.push_back (0);
            sendCommand (kiruCommandSet, payload, true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            failBulkTransfer ("queueBulkProcessSaveCommand -> SendQueueAction::done_error");
        }
        else
        {
            queueGetSaveStatusFlag();
        }
    }, "queueBulkProcessSaveCommand", false, 0);
}

// Polls with the same id that started the save: set with that id begins it, get reads its state. 0
// means still saving, 1 failed and 2 saved. Unlike the receive status, an unknown value ends the
// transfer instead of being polled again.
void Comm::queueGetSaveStatusFlag()
{
    std::uint16_t saveId = BulkTransferRecord::noSaveCommand;
    {
        const juce::ScopedLock sl (bulkLock);
        if (! bulkTransfers.empty())
            saveId = bulkTransfers.front().saveCommandId;
    }

    queueBulkStatusPoll ("queueGetSaveStatusFlag", saveId, "queueGetSaveStatusFlag -> SendQueueAction::done_error", [this]
    {
        const auto status = saveStatusFlag.load();

        if (status == 1)
        {
            bulkTransferWatchdogTimer.stop();
            failBulkTransfer ("queueGetSavStatusFlag -> saveStatusFlag == FLASH_SAVE_FAIL");
        }
        else if (status == 2)
        {
            bulkTransferWatchdogTimer.stop();
            finishBulkTransfer();
        }
        else if (status == 0)
        {
            pollBulkStatusAgainOrFail ("queueGetSaveStatusFlag -> bulkTransferWatchdogTimer.hasTimedOut ()", &Comm::queueGetSaveStatusFlag);
        }
        else
        {
            bulkTransferWatchdogTimer.stop();
            failBulkTransfer ("queueGetSaveStatusFlag -> unknown saveStatusFlag result" + juce::String ((int) status));
        }
    });
}

//==================================================================================================
void Comm::queueGetTxStatus()
{
    // Waits until the device has the requested block ready. 2 leads to fetching its data, 1 ends
    // the pull, and other values mean another poll within the watchdog's time.
    queueBulkStatusPoll ("queueGetTxStatus", kSystemParameterCheckProcessTxStatus, "getTxStatus -> SendQueueAction::done_error", [this]
    {
        const auto status = txStatus.load();

        if (status == 2)
        {
            // Each block's status wait has its own 1000 ms: a watchdog left running from an
            // earlier block would fail a long pull whose every wait was short.
            bulkTransferWatchdogTimer.stop();
            // Cleared before the first data request: a true left from the block before would end
            // this one after a single reply.
            txDataEnd = false;

            {
                const juce::ScopedLock sl (bulkLock);
                // Opens the buffer that appendPulledData fills. Each block gets its own, and
                // onComplete receives them in the order of the requests.
                receivedBlocks.emplace_back();
                pullOverflow = false;
            }

            queueGetTxBulkTransferData();
        }
        else if (status == 1)
        {
            bulkTransferWatchdogTimer.stop();
            const juce::ScopedLock sl (bulkLock);
            // A transfer may declare this failure acceptable. It then ends without an error
            // report, but onComplete is not called in either case.
            const bool quiet = ! bulkTransfers.empty() && bulkTransfers.front().txFailureAllowed;

            if (! quiet)
                reportCriticalCommsError ("queueGetTxStatus -> txStatus == TX_OP_FAILED");

            finishBulkTransfer();
        }
        else
        {
            pollBulkStatusAgainOrFail ("queueGetTxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()", &Comm::queueGetTxStatus);
        }
    });
}

// Fetches a block piece by piece, one request for each, until a reply without data sets txDataEnd.
// Replies of 500, 300 and 0 bytes take three requests and leave 800 bytes in the block.
void Comm::queueGetTxBulkTransferData()
{
    enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            sendCommand (kiruCommandGet, systemRequest (kSystemParameterTxBulkTransfer), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            failBulkTransfer ("queueGetTxBulkTransferData -> SendQueueAction::done_error");
        }
        else
        {
            bool overflow = false;
            {
                const juce::ScopedLock sl (bulkLock);
                overflow = pullOverflow;
            }

            // Tested before the end mark, so that a block whose excess was dropped is not passed
            // on as complete.
            if (overflow)
                failBulkTransfer ("queueGetTxBulkTransferData -> the device sent more data than was asked for");
            else if (! txDataEnd.load())
                queueGetTxBulkTransferData();
            else
                onPullBlockEnded();
        }
    }, "queueGetTxBulkTransferData", false, 0);
}

// Decides what follows a fully received block. For a chunked pull the first block brings the total
// length, from which the requests for all chunks are made; after that each block leads to the next
// one or to onComplete. stopAfterBlock and onComplete run with bulkLock held, so they must not
// wait for another thread that needs it.
void Comm::onPullBlockEnded()
{
    const juce::ScopedLock sl (bulkLock);

    if (bulkTransfers.empty())
        return;

    auto& record = bulkTransfers.front();

    if (record.chunked && record.blockIndex == 0)
    {
        const auto received = receivedBlocks.empty() ? (size_t) 0 : receivedBlocks.back().size();

        // The total takes four bytes; reading it from a shorter block would run past the buffer.
        if (received < 4)
        {
            failBulkTransfer ("queueGetTxBulkTransferData -> total length missing: " + juce::String ((int) received)
                              + " bytes received");
            return;
        }

        auto& first = receivedBlocks.back();

        const auto total = ByteOrder::readLittleEndian32 (first.data());

        // Checked before anything is sized by it, since the number comes from the device and
        // decides how many requests are stored.
        if (total > BulkTransferRecord::maxTotalLength)
        {
            failBulkTransfer ("queueGetTxBulkTransferData -> total length " + juce::String ((juce::int64) total)
                              + " is above the limit of " + juce::String ((juce::int64) BulkTransferRecord::maxTotalLength));
            return;
        }

        // The block index is 16 bits: a pull of more blocks would wrap it round to the first
        // block, which asks for the total again, and never end.
        const auto chunks = ((size_t) total + BulkTransferRecord::maxChunkLength - 1) / BulkTransferRecord::maxChunkLength;

        // Indices 0 to 65535 allow 65536 blocks in all. The block that asked for the total is
        // counted in blocks.size(), which leaves at most 65535 for the chunks.
        if (record.blocks.size() + chunks > (size_t) std::numeric_limits<std::uint16_t>::max() + 1)
        {
            failBulkTransfer ("queueGetTxBulkTransferData -> total length " + juce::String ((juce::int64) total)
                              + " needs " + juce::String ((juce::int64) chunks) + " chunks, more than a transfer can count");
            return;
        }

        // Only the total is removed; bytes that followed it stay as the first received block.
        first.erase (first.begin(), first.begin() + 4);

        // If maxChunkLength were 1000, a total of 2500 would add requests for 1000 bytes at 0,
        // 1000 at 1000 and 500 at 2000.
        for (std::uint32_t chunkOffset = 0; chunkOffset < total; chunkOffset += BulkTransferRecord::maxChunkLength)
            record.blocks.push_back (BulkTransferRecord::makeChunkRequest (juce::jmin (total - chunkOffset, BulkTransferRecord::maxChunkLength),
                                                                           chunkOffset));
    }

    // Asked after each block, the last one included. A true ends the pull early, and the blocks
    // received so far still go to onComplete.
    const bool stopHere = record.stopAfterBlock && record.stopAfterBlock();

    if (! stopHere && (size_t) record.blockIndex + 1 < record.blocks.size())
    {
        ++record.blockIndex;
        record.offset = 0;
        record.blockSent = false;
        initBulkTransfer (false, {}, {}, "queueGetTxBulkTransferData");
        return;
    }

    // Called before finishBulkTransfer, which removes the record and with it the function being
    // run.
    if (record.onComplete)
        record.onComplete (std::move (receivedBlocks));

    finishBulkTransfer();
}

//==================================================================================================
bool Comm::storeBulkTransferReply (const std::uint8_t* reply, std::uint16_t length)
{
    // False means that the reply is none of the transfer's and was not used. The length test also
    // keeps length - 3 below from going negative.
    if (length < 3 || reply[0] != kiruGroupSystem)
        return false;

    const int id = ByteOrder::readBigEndian16 (reply + 1);
    const auto* data = reply + 3;
    const auto dataLength = (size_t) (length - 3);
    const auto firstByte = [&] (std::atomic<std::uint8_t>& target)
    {
        // A reply shorter than its row is not read past its end.
        if (dataLength > 0)
            target = data[0];
    };

    switch (id)
    {
        // An empty reply counts as not busy.
        case kSystemParameterRxBulkTransfer:        bulkBusy = dataLength > 0 && data[0] != 0; return true;
        // Both save commands share one flag, which queueGetSaveStatusFlag reads. A further save
        // command needs its own row here for its status to get there.
        case kSystemParameterSaveModifiers:
        case kSystemParameterSaveRouters:           firstByte (saveStatusFlag); return true;
        case kSystemParameterCheckProcessRxStatus:  firstByte (rxStatus); return true;
        case kSystemParameterCheckProcessTxStatus:  firstByte (txStatus); return true;

        case kSystemParameterTxBulkTransfer:
            // A reply without data is the device's mark for the end of the block.
            if (dataLength == 0)
                txDataEnd = true;
            else
                appendPulledData (data, dataLength);
            return true;

        default:
            return false;
    }
}

void Comm::appendPulledData (const std::uint8_t* data, size_t length)
{
    const juce::ScopedLock sl (bulkLock);

    // Data with no block opened for it belongs to no pull.
    if (receivedBlocks.empty() || bulkTransfers.empty())
        return;

    auto& buffer = receivedBlocks.back();
    const auto& record = bulkTransfers.front();
    auto accepted = length;

    if (record.chunked)
    {
        // The first block asks for the 4-byte total, each later one for its chunk's length.
        size_t asked = 4;

        // Each chunk request starts with its length, as makeChunkRequest wrote it, so the expected
        // size is read back from the request itself.
        if (record.blockIndex > 0 && record.blockIndex < record.blocks.size() && record.blocks[record.blockIndex].size() >= 4)
            asked = ByteOrder::readLittleEndian32 (record.blocks[record.blockIndex].data());

        const auto limit = asked + pullBlockAllowance;
        // With a limit of 2000 and 1900 bytes held, a piece of 300 is cut to 100. The size test
        // comes first because the unsigned difference would wrap round once the buffer is past the
        // limit.
        accepted = buffer.size() >= limit ? 0 : juce::jmin (length, limit - buffer.size());

        // Logged once per block; queueGetTxBulkTransferData sees the flag after this reply and
        // fails the transfer.
        if (accepted < length && ! pullOverflow)
        {
            pullOverflow = true;
            log ("appendPulledData - block " + juce::String ((int) record.blockIndex) + " holds more than the "
                 + juce::String ((int) limit) + " bytes it may: the rest is dropped");
        }
    }

    buffer.insert (buffer.end(), data, data + accepted);
}
