/*
 * Carries bulk data to and from the device as a chain of send-queue actions, in which the success
 * handler of one step queues the next. A push sends a block in pieces, asks the device to process
 * it, polls until it is done, then goes on to the next block or to an optional save command with
 * its own polling. A pull sends its request block the same way, but then reads data until an empty
 * reply ends the block. The front record of the transfer list is the one being worked on, and
 * follow-up steps are queued ahead of waiting transfers so that it completes first. Replies come
 * in through storeReply, which leaves status bytes and pulled data where the queued handlers look
 * for them. The lock guards the list, the received blocks and the overflow mark; a handler that
 * finds the list empty after a disconnect lets its chain end.
 */
#include "comm/protocol/CommBulkTransfers.h"

#include "shell/VeltLogger.h"

#include "comm/KiruProtocolNames.h"
#include "shell/ByteOrder.h"

#include <limits>
#include <utility>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The block piece's header: [1][0][4][offset hi][offset lo], then [type hi][type lo] on the
    // first piece of a block.
    constexpr size_t pieceHeaderSize = 5;

    // The device's status bytes of a bulk step (receive, transmit and flash save alike): still
    // working, failed, done.
    constexpr std::uint8_t stepBusy = 0;
    constexpr std::uint8_t stepFailed = 1;
    constexpr std::uint8_t stepDone = 2;

    // A block of a total-length-first pull may hold this much beyond what it asked for: room for
    // the device's own block header, never a second chunk.
    constexpr size_t pullBlockAllowance = BulkTransferRecord::maxChunkLength;

    // Begins a payload with the system group and the parameter id. A get sends this as it is; the
    // set commands that carry data append it behind.
    Bytes systemRequest (std::uint16_t id)
    {
        return ByteOrder::parameterHeader (KiruProtocol::kiruGroupSystem, id);
    }
}

//==================================================================================================
CommBulkTransfers::CommBulkTransfers (CommEngineLink& engine)
    : comm (engine)
{
}

// Empties the list in one swap and hands the records to the caller. None of their callbacks is run
// here, so telling their owners is up to the caller. Steps still waiting in the send queue find no
// transfer when they run.
std::deque<BulkTransferRecord> CommBulkTransfers::resetForDisconnect()
{
    std::deque<BulkTransferRecord> dropped;
    const juce::ScopedLock sl (lock);
    dropped.swap (transfers);
    receivedBlocks.clear();
    pullOverflow = false;
    pullRateStartMs = 0.0;
    return dropped;
}

void CommBulkTransfers::add (BulkTransferRecord record, Action onStart, Action onError, const juce::String& name)
{
    // The record goes in and its first piece is queued under one lock, so that two callers at once
    // cannot leave the list and the send queue in different orders: a piece works on whatever
    // record is in front when it runs. The lock is re-entrant, so queuePiece can take it again.
    const juce::ScopedLock sl (lock);
    transfers.push_back (std::move (record));
    init (true, std::move (onStart), std::move (onError), name);
}

// Queues the first piece of a block. A new transfer goes to the back; the next block of a running
// one passes false, since a piece of another transfer run in between would work on the wrong front
// record.
void CommBulkTransfers::init (bool atBack, Action onStart, Action onError, const juce::String& name)
{
    queuePiece (atBack, std::move (onStart), std::move (onError), "initBulkTransfer - " + name);
}

// The transfer in progress is counted until finish removes it.
size_t CommBulkTransfers::getCount() const
{
    const juce::ScopedLock sl (lock);
    return transfers.size();
}

// Drops the front record and the state of its pull, and runs no callback. It does not start the
// next transfer either: that one's first piece has been in the send queue since add. References to
// the front record or to a received block are invalid afterwards.
void CommBulkTransfers::finish()
{
    const juce::ScopedLock sl (lock);

    if (! transfers.empty())
        transfers.pop_front();

    receivedBlocks.clear();
    pullOverflow = false;
    pullRateStartMs = 0.0;
}

// Ends the front transfer as failed. The callback is moved out first because finish destroys the
// record that holds it, and it runs after finish, so it finds the transfer already gone from the
// list. Callers holding a reference to the record must return without using it again.
void CommBulkTransfers::fail (const juce::String& text)
{
    std::function<void()> onFailed;

    {
        const juce::ScopedLock sl (lock);

        if (! transfers.empty())
            onFailed = std::move (transfers.front().onFailed);
    }

    finish();

    if (onFailed)
        onFailed();

    comm.reportCriticalCommsError (text);
}

// Returns an empty text while the pull is fast enough, else the reason to end it. The rate is the
// average since the chunks began, not that of the last moment. It takes no lock, so the caller
// must hold it.
juce::String CommBulkTransfers::checkPullRate() const
{
    // Zero means no timing is under way: finish and resetForDisconnect set it, and only a chunked
    // pull that has learnt its total starts the clock.
    if (pullRateStartMs <= 0.0)
        return {};

    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - pullRateStartMs;

    // Nothing is judged before the window has passed. After that, both sides are scaled to avoid a
    // division: with a least rate of 1000 bytes/s, 1500 bytes in 2000 ms compare as 1,500,000
    // against 2,000,000, which is too slow.
    if (elapsedMs < pullRateLimit.windowMs || (double) pulledBytes * 1000.0 >= (double) pullRateLimit.minBytesPerSecond * elapsedMs)
        return {};

    return "the pull carried " + juce::String (pulledBytes) + " bytes in " + juce::String (elapsedMs / 1000.0, 1)
           + " s, below the least of " + juce::String (pullRateLimit.minBytesPerSecond) + " bytes/s: ended";
}

// Every poll of a wait comes through here, but only the first starts the time. Restarting on each
// poll would push the limit ahead for as long as the device keeps answering busy.
void CommBulkTransfers::startWatchdogUnlessRunning()
{
    // Called before the status request goes out: a quick answer must not find the watchdog still
    // showing the time-out of an earlier wait.
    if (watchdog.isRunning())
        return;

    // The default serves when the list was emptied while the poll waited in the queue.
    auto waitMs = BulkTransferRecord::defaultStatusWaitMs;
    {
        const juce::ScopedLock sl (lock);

        if (! transfers.empty())
            waitMs = transfers.front().statusWaitMs;
    }

    watchdog.restart (waitMs);
}

//==================================================================================================
void CommBulkTransfers::queuePiece (bool atBack, Action onStart, Action onError, const juce::String& name)
{
    juce::String description;

    {
        const juce::ScopedLock sl (lock);

        if (transfers.empty())
        {
            description = "<WARNING - unknown bulk transfer type - called from " + name + ">";
        }
        else
        {
            const auto& newest = transfers.back();
            description = juce::String (newest.isPull ? "Pulling" : "Pushing") + " " + bulkTransferTypeName (newest.type)
                        + " " + (newest.isPull ? "from" : "to") + " Kiru (called from " + name;
        }
    }

    // One queued action sends one piece. Its success handler queues either the next piece of the
    // same block or the process step, so no more than one piece of a block waits in the queue at a
    // time. The handler captures this object, which must therefore outlive the queued action.
    comm.enqueue ([this, onStart = std::move (onStart), onError = std::move (onError)] (SendQueueAction action)
    {
        switch (action)
        {
            case SendQueueAction::start:
                if (onStart)
                    onStart (SendQueueAction::start);

                if (skipFrontTransferAtStart())
                {
                    // Nothing is sent on this path, so no answer will come to end the active
                    // event; it has to be released here. The early returns of sendNextBlock do the
                    // same.
                    comm.resetActiveSendEvent();
                    break;
                }

                sendNextBlock();
                break;

            case SendQueueAction::done_error:
                // The caller's own handler runs while the record is still in the list; fail then
                // removes it and runs the record's onFailed.
                if (onError)
                    onError (SendQueueAction::done_error);

                fail ("queueBulkTransfer - done_error - command reported an error");
                break;

            case SendQueueAction::done_success:
            {
                const juce::ScopedLock sl (lock);

                // A disconnect may have emptied the list while the answer was on its way; with no
                // record there is no next step.
                if (transfers.empty())
                    break;

                // sendNextBlock set this mark when the piece just acknowledged held the last bytes
                // of the block.
                if (transfers.front().blockSent)
                    queueProcess();
                else
                    queuePiece (false, {}, {}, "bulk xfer SendQueueAction::done_success handler");
                break;
            }
        }
    }, "queueBulkTransfer (" + description + ")", atBack, 0);
}

// Lets a transfer be called off at the moment it would begin rather than when it was added. The
// question is asked with the lock held. A skipped transfer ends through finish, so neither
// onComplete nor onFailed is run for it.
bool CommBulkTransfers::skipFrontTransferAtStart()
{
    const juce::ScopedLock sl (lock);

    if (transfers.empty() || ! transfers.front().skipAtStart)
        return false;

    // Asked once: the pieces after the first belong to a transfer already under way.
    const auto skip = std::exchange (transfers.front().skipAtStart, nullptr);

    if (! skip())
        return false;

    finish();
    return true;
}

// Builds and sends the next piece of the current block. With a largest block size of 64, the first
// piece has 7 header bytes and room for 57, later ones 5 and room for 59: a block of 100 bytes
// goes out as 57 bytes at offset 0, then 43 at offset 57. What went wrong is only noted under the
// lock and acted on once it is released.
void CommBulkTransfers::sendNextBlock()
{
    Bytes payload;
    bool noTransfer = false, noBytes = false, unfilled = false;

    {
        const juce::ScopedLock sl (lock);

        if (transfers.empty())
        {
            noTransfer = true;
        }
        else if (auto& front = transfers.front();
                 front.fillBlock && front.offset == 0 && front.blockIndex < front.blocks.size()
                     && ! front.fillBlock (front.blocks[front.blockIndex]))
        {
            // fillBlock is called only at offset 0, just before the first piece leaves, so data is
            // fetched one block at a time and later pieces use the bytes already there.
            unfilled = true;
        }
        else
        {
            auto& record = transfers.front();
            // Stands in when the block index is past the end, so that the reference below has an
            // object to bind to and no block is copied.
            static const Bytes noBlock;
            const auto& block = record.blockIndex < record.blocks.size() ? record.blocks[record.blockIndex] : noBlock;

            payload = systemRequest (KiruProtocol::kSystemParameterRxBulkTransfer);
            ByteOrder::appendBigEndian16 (payload, record.offset);

            if (record.offset == 0)
                ByteOrder::appendBigEndian16 (payload, record.type);

            // Worked out in signed numbers and held at 0: unsigned, a header longer than the
            // largest block size would wrap round to a huge room.
            const auto room = (size_t) juce::jmax (0, (int) comm.getLargestBlockSize() - (int) payload.size());
            const auto left = block.size() > record.offset ? block.size() - record.offset : 0;
            const auto count = juce::jmin (room, left);

            noBytes = count == 0;
            payload.insert (payload.end(), block.begin() + record.offset, block.begin() + (std::ptrdiff_t) (record.offset + count));
            // Moves on as the piece is handed over, not when it is acknowledged; a failed piece
            // ends the whole transfer, so there is no going back. The offset has 16 bits, both
            // here and in the header, so a block must not exceed 65535 bytes.
            record.offset = static_cast<std::uint16_t> (record.offset + count);
            record.blockSent = record.offset >= block.size();
        }
    }

    if (noTransfer)
    {
        // The transfer was dropped (a disconnect) while its piece waited: nothing to send.
        VeltLogger::log ("Comm", "sendNextBulkTransferBlock - no bulk transfer is queued");
        comm.resetActiveSendEvent();
        return;
    }

    if (unfilled)
    {
        // Nothing of the block has left: the transfer ends here, reported like any failed step.
        fail ("sendNextBulkTransferBlock - the block's data could not be read");
        comm.resetActiveSendEvent();
        return;
    }

    if (noBytes)
        comm.reportCriticalCommsError ("ERROR - sendNextBulkTransferBlock has illegal number of bytes: 0");

    comm.sendCommand (KiruProtocol::kiruCommandSet, payload, true, true, 0);
}

//==================================================================================================
void CommBulkTransfers::queueProcess()
{
    // Tells the device to act on the block now that all its pieces have arrived. Rx and Tx are
    // seen from the device: a push makes it process what it received, a pull makes it prepare what
    // it will transmit. The direction is looked up when the step runs, as the list may have
    // changed while it was queued.
    comm.enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            bool isPull = false;
            {
                const juce::ScopedLock sl (lock);
                isPull = ! transfers.empty() && transfers.front().isPull;
            }

            comm.sendCommand (KiruProtocol::kiruCommandSet, systemRequest (isPull ? KiruProtocol::kSystemParameterProcessTxBulkTransfer
                                                               : KiruProtocol::kSystemParameterProcessRxBulkTransfer), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            fail ("queueProcessBulkTransfer -> SendQueueAction::done_error");
        }
        else
        {
            const juce::ScopedLock sl (lock);

            if (transfers.empty())
                return;

            if (transfers.front().isPull)
                queueGetTxStatus();
            else
                queueGetRxStatus();
        }
    }, "queueProcessBulkTransfer", false, 0);
}

// Queues a single status request. The reply goes through storeReply into the matching status
// member, and onAnswer then reads it there and decides whether to poll again. On an error the
// watchdog is stopped, or the next wait would find it running and inherit its remaining time.
void CommBulkTransfers::queueStatusPoll (const juce::String& name, std::uint16_t id, const juce::String& failureText, std::function<void()> onAnswer)
{
    comm.enqueue ([this, id, failureText, onAnswer = std::move (onAnswer)] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            startWatchdogUnlessRunning();
            comm.sendCommand (KiruProtocol::kiruCommandGet, systemRequest (id), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            watchdog.stop();
            fail (failureText);
        }
        else
        {
            onAnswer();
        }
    }, name, false, 0);
}

// Called after an answer that was not final. The time-out is looked at only here, so an answer of
// done is accepted even if it comes after the limit.
void CommBulkTransfers::pollStatusAgainOrFail (const juce::String& timeoutText, void (CommBulkTransfers::*pollAgain)())
{
    // No pause between polls but the time each takes; the watchdog bounds the wait.
    if (watchdog.hasTimedOut())
        fail (timeoutText);
    else
        (this->*pollAgain)();
}

// Waits for the device to take in a pushed block, then picks the next step: another block, the
// save command, or the end. Any status other than done or failed counts as still working.
void CommBulkTransfers::queueGetRxStatus()
{
    queueStatusPoll ("queueGetRxStatus", KiruProtocol::kSystemParameterCheckProcessRxStatus, "queueGetRxStatus -> SendQueueAction::done_error", [this]
    {
        const auto status = rxStatus.load();

        if (status == stepDone)
        {
            // Stopped so that the next block or the save step gets a full waiting time of its own.
            watchdog.stop();
            const juce::ScopedLock sl (lock);

            if (transfers.empty())
                return;

            auto& record = transfers.front();

            // With 3 blocks, index 0 and 1 go on to the next block; at index 2 the test is 3 < 3,
            // so the push is complete and only saving may remain.
            if ((size_t) record.blockIndex + 1 < record.blocks.size())
            {
                // A block filled as it went out is let go now that the device has it.
                if (record.fillBlock)
                    Bytes().swap (record.blocks[record.blockIndex]);

                // These three belong together: a stale offset would start the new block in the
                // middle and leave out its type, and a stale blockSent would misreport it as sent.
                // An emptied block keeps its place in the list, so the index stays right.
                ++record.blockIndex;
                record.offset = 0;
                record.blockSent = false;
                init (false, {}, {}, "queueGetRxStatus");
            }
            else if (record.saveCommandId == BulkTransferRecord::noSaveCommand)
            {
                finish();
            }
            else
            {
                queueProcessSaveCommand();
            }
        }
        else if (status == stepFailed)
        {
            watchdog.stop();
            fail ("queueGetRxStatus -> rxStatus == RX_OP_FAILED");
        }
        else
        {
            pollStatusAgainOrFail ("queueGetRxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()", &CommBulkTransfers::queueGetRxStatus);
        }
    });
}

void CommBulkTransfers::queueProcessSaveCommand()
{
    // Has the device store what was pushed. The answer to this command only acknowledges it;
    // whether the save worked is learnt by polling afterwards.
    comm.enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            std::uint16_t saveId = BulkTransferRecord::noSaveCommand;
            {
                const juce::ScopedLock sl (lock);
                if (! transfers.empty())
                    saveId = transfers.front().saveCommandId;
            }

            auto payload = systemRequest (saveId);
            // The set form of the save parameter carries one data byte, 0. The status poll reads
            // the same parameter with a get and no data.
            payload.push_back (0);
            comm.sendCommand (KiruProtocol::kiruCommandSet, payload, true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            fail ("queueBulkProcessSaveCommand -> SendQueueAction::done_error");
        }
        else
        {
            queueGetSaveStatusFlag();
        }
    }, "queueBulkProcessSaveCommand", false, 0);
}

// The id serves both to start the save and to ask after it. It is read again for each poll,
// because queueStatusPoll takes it by value when the request is queued.
void CommBulkTransfers::queueGetSaveStatusFlag()
{
    std::uint16_t saveId = BulkTransferRecord::noSaveCommand;
    {
        const juce::ScopedLock sl (lock);
        if (! transfers.empty())
            saveId = transfers.front().saveCommandId;
    }

    queueStatusPoll ("queueGetSaveStatusFlag", saveId, "queueGetSaveStatusFlag -> SendQueueAction::done_error", [this]
    {
        const auto status = saveStatusFlag.load();

        if (status == stepFailed)
        {
            watchdog.stop();
            fail ("queueGetSavStatusFlag -> saveStatusFlag == FLASH_SAVE_FAIL");
        }
        else if (status == stepDone)
        {
            watchdog.stop();
            finish();
        }
        else if (status == stepBusy)
        {
            pollStatusAgainOrFail ("queueGetSaveStatusFlag -> bulkTransferWatchdogTimer.hasTimedOut ()", &CommBulkTransfers::queueGetSaveStatusFlag);
        }
        else
        {
            // Stricter than the receive and transmit polls: a value outside the three known ones
            // fails the transfer at once instead of being polled until the time-out.
            watchdog.stop();
            fail ("queueGetSaveStatusFlag -> unknown saveStatusFlag result" + juce::String ((int) status));
        }
    });
}

//==================================================================================================
void CommBulkTransfers::queueGetTxStatus()
{
    // Waits until the device has a pull block ready, then opens a buffer for it and starts
    // reading. The buffer must exist before the first data request, since appendPulledData drops
    // data that has no open block.
    queueStatusPoll ("queueGetTxStatus", KiruProtocol::kSystemParameterCheckProcessTxStatus, "getTxStatus -> SendQueueAction::done_error", [this]
    {
        const auto status = txStatus.load();

        if (status == stepDone)
        {
            // Each block's status wait has its own time: a watchdog left running from an
            // earlier block would fail a long pull whose every wait was short.
            watchdog.stop();
            // Cleared before the first read: the end mark left by the previous block would
            // otherwise end this one after a single reply.
            txDataEnd = false;

            {
                const juce::ScopedLock sl (lock);
                // One buffer per block, even if it stays empty, so positions in receivedBlocks
                // match the block index.
                receivedBlocks.emplace_back();
                pullOverflow = false;
            }

            queueGetTxData();
        }
        else if (status == stepFailed)
        {
            watchdog.stop();
            const juce::ScopedLock sl (lock);
            // This decides only whether the failure is reported. Either way the transfer ends
            // through finish, not fail, so onFailed is not run on this path.
            const bool quiet = ! transfers.empty() && transfers.front().txFailureAllowed;

            if (! quiet)
                comm.reportCriticalCommsError ("queueGetTxStatus -> txStatus == TX_OP_FAILED");

            finish();
        }
        else
        {
            pollStatusAgainOrFail ("queueGetTxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()", &CommBulkTransfers::queueGetTxStatus);
        }
    });
}

void CommBulkTransfers::queueGetTxData()
{
    // Each reply brings a part of the block, and the step queues itself again until storeReply
    // sees an empty one. Overflow and rate are checked after every reply, so a device that never
    // sends the end cannot keep a chunked pull going for good.
    comm.enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            comm.sendCommand (KiruProtocol::kiruCommandGet, systemRequest (KiruProtocol::kSystemParameterTxBulkTransfer), true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            fail ("queueGetTxBulkTransferData -> SendQueueAction::done_error");
        }
        else
        {
            bool overflow = false;
            juce::String tooSlow;
            {
                const juce::ScopedLock sl (lock);
                overflow = pullOverflow;
                tooSlow = checkPullRate();
            }

            if (overflow)
                fail ("queueGetTxBulkTransferData -> the device sent more data than was asked for");
            else if (tooSlow.isNotEmpty())
                fail ("queueGetTxBulkTransferData -> " + tooSlow);
            else if (! txDataEnd.load())
                queueGetTxData();
            else
                onPullBlockEnded();
        }
    }, "queueGetTxBulkTransferData", false, 0);
}

void CommBulkTransfers::onPullBlockEnded()
{
    // Held to the end of the method, callbacks included. The calls to fail, finish and init lock
    // again, which the re-entrant lock allows. After fail or finish the record no longer exists,
    // hence the return after each failure.
    const juce::ScopedLock sl (lock);

    if (transfers.empty())
        return;

    auto& record = transfers.front();

    // The first block of a chunked pull asks only for the total length. Its reply starts with 4
    // little-endian bytes, from which the requests for the chunks are made and appended to the
    // record.
    if (record.chunked && record.blockIndex == 0)
    {
        const auto received = receivedBlocks.empty() ? (size_t) 0 : receivedBlocks.back().size();

        if (received < 4)
        {
            fail ("queueGetTxBulkTransferData -> total length missing: " + juce::String ((int) received)
                              + " bytes received");
            return;
        }

        auto& first = receivedBlocks.back();

        const auto total = ByteOrder::readLittleEndian32 (first.data());

        // The record may set a lower limit than the general one, never a higher.
        const auto limit = juce::jmin (record.totalLimit, BulkTransferRecord::maxTotalLength);

        if (total > limit)
        {
            // Told first, with both numbers, while the record still exists; the general onFailed
            // follows from fail.
            if (auto tooLarge = std::move (record.onTooLarge))
                tooLarge (total, limit);

            fail ("queueGetTxBulkTransferData -> total length " + juce::String ((juce::int64) total)
                              + " is above the limit of " + juce::String ((juce::int64) limit));
            return;
        }

        // The block index is 16 bits: a pull of more blocks would wrap it round to the first
        // block, which asks for the total again, and never end.
        const auto chunks = ((size_t) total + BulkTransferRecord::maxChunkLength - 1) / BulkTransferRecord::maxChunkLength;

        // Indices 0 to 65535 give 65536 blocks. With one block already in the record, 65535 chunks
        // still fit and 65536 are refused.
        if (record.blocks.size() + chunks > (size_t) std::numeric_limits<std::uint16_t>::max() + 1)
        {
            fail ("queueGetTxBulkTransferData -> total length " + juce::String ((juce::int64) total)
                              + " needs " + juce::String ((juce::int64) chunks) + " chunks, more than a transfer can count");
            return;
        }

        // The total has been read, so only what follows it is checked and later handed to
        // onComplete as the first received block.
        first.erase (first.begin(), first.begin() + 4);

        if (const auto fault = BulkTransferRecord::checkTotalReplyRest (first); fault.isNotEmpty())
        {
            fail ("queueGetTxBulkTransferData -> the first block: " + fault);
            return;
        }

        // If a chunk held 1000 bytes, a total of 2500 would give requests for 1000 at 0, 1000 at
        // 1000 and 500 at 2000. A total of 0 adds none, and the pull completes with its first
        // block.
        for (std::uint32_t chunkOffset = 0; chunkOffset < total; chunkOffset += BulkTransferRecord::maxChunkLength)
            record.blocks.push_back (BulkTransferRecord::makeChunkRequest (juce::jmin (total - chunkOffset, BulkTransferRecord::maxChunkLength),
                                                                           chunkOffset));

        // Timed from here: the chunks are what the rate is about.
        pullRateStartMs = juce::Time::getMillisecondCounterHiRes();
        // Reset along with the clock, so the reply that carried the total does not count towards
        // the rate.
        pulledBytes = 0;
    }
    else if (record.chunked && (size_t) record.blockIndex < record.blocks.size() && ! receivedBlocks.empty())
    {
        // Exactly what the chunk's header says, which is what was asked: a padded or short chunk
        // would shift or cut everything behind it.
        if (const auto fault = BulkTransferRecord::checkChunkReply (record.blocks[record.blockIndex], receivedBlocks.back());
            fault.isNotEmpty())
        {
            fail ("queueGetTxBulkTransferData -> block " + juce::String ((int) record.blockIndex) + ": " + fault);
            return;
        }
    }

    if (const auto tooSlow = checkPullRate(); tooSlow.isNotEmpty())
    {
        fail ("queueGetTxBulkTransferData -> " + tooSlow);
        return;
    }

    // Asked after every block that passed its checks. Stopping early counts as success: onComplete
    // gets the blocks received so far. If stopAfterBlock says yes, stopOnReceived is not called.
    const bool stopHere = (record.stopAfterBlock && record.stopAfterBlock())
                       || (record.stopOnReceived && record.stopOnReceived (receivedBlocks));

    if (! stopHere && (size_t) record.blockIndex + 1 < record.blocks.size())
    {
        ++record.blockIndex;
        record.offset = 0;
        record.blockSent = false;
        init (false, {}, {}, "queueGetTxBulkTransferData");
        return;
    }

    // Must come before finish, which clears the received blocks and destroys the record that holds
    // the callback.
    if (record.onComplete)
        record.onComplete (std::move (receivedBlocks));

    finish();
}

//==================================================================================================
bool CommBulkTransfers::storeReply (const std::uint8_t* reply, std::uint16_t length)
{
    // A reply is [group][id hi][id lo] and then data, so 3 bytes is the shortest and means no
    // data. False tells the caller that the reply is none of those kept here.
    if (length < 3 || reply[0] != KiruProtocol::kiruGroupSystem)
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
        case KiruProtocol::kSystemParameterRxBulkTransfer:        bulkBusy = dataLength > 0 && data[0] != 0; return true;
        // Only these two ids reach saveStatusFlag, so the saveCommandId of a record has to be one
        // of them for its save to be followed.
        case KiruProtocol::kSystemParameterSaveModifiers:
        case KiruProtocol::kSystemParameterSaveRouters:           firstByte (saveStatusFlag); return true;
        case KiruProtocol::kSystemParameterCheckProcessRxStatus:  firstByte (rxStatus); return true;
        case KiruProtocol::kSystemParameterCheckProcessTxStatus:  firstByte (txStatus); return true;

        case KiruProtocol::kSystemParameterTxBulkTransfer:
            // An empty reply is the device's end mark for the block, not an error.
            if (dataLength == 0)
                txDataEnd = true;
            else
                appendPulledData (data, dataLength);
            return true;

        default:
            return false;
    }
}

// Adds one reply to the open block. In a chunked pull it also caps the block, so that a device
// which sends on and on cannot fill the memory; other pulls take in everything.
void CommBulkTransfers::appendPulledData (const std::uint8_t* data, size_t length)
{
    const juce::ScopedLock sl (lock);

    // Data with no block opened for it belongs to no pull.
    if (receivedBlocks.empty() || transfers.empty())
        return;

    auto& buffer = receivedBlocks.back();
    const auto& record = transfers.front();
    auto accepted = length;

    if (record.chunked)
    {
        // The first block asks for the 4-byte total, each later one for its chunk's length.
        size_t asked = 4;

        // A chunk request begins with the chunk's length as 4 little-endian bytes, so the amount
        // asked for is read back from the request itself.
        if (record.blockIndex > 0 && record.blockIndex < record.blocks.size() && record.blocks[record.blockIndex].size() >= 4)
            asked = ByteOrder::readLittleEndian32 (record.blocks[record.blockIndex].data());

        const auto limit = asked + pullBlockAllowance;
        // With a limit of 1500 and 1400 bytes held, a reply of 200 is cut to 100. Once the buffer
        // is full nothing more is accepted; testing that first keeps the unsigned subtraction from
        // wrapping.
        accepted = buffer.size() >= limit ? 0 : juce::jmin (length, limit - buffer.size());

        // Marked and logged once per block. The transfer is not ended here but by queueGetTxData,
        // which looks at the mark after the reply.
        if (accepted < length && ! pullOverflow)
        {
            pullOverflow = true;
            VeltLogger::log ("Comm", "appendPulledData - block " + juce::String ((int) record.blockIndex) + " holds more than the "
                 + juce::String ((int) limit) + " bytes it may: the rest is dropped");
        }
    }

    buffer.insert (buffer.end(), data, data + accepted);
    // Only bytes that were kept count towards the rate; dropped ones do not make a pull look
    // faster.
    pulledBytes += (juce::int64) accepted;
}
