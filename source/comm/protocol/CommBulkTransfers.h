#pragma once

#include "comm/protocol/BulkTransferRecord.h"
#include "comm/protocol/CommEngineLink.h"
#include "comm/protocol/PullRateLimit.h"
#include "comm/WatchdogTimer.h"

#include <atomic>
#include <deque>
#include <functional>

/**
    The engine's bulk transfers: a queue of records, each run as a chain of send-queue entries
    (pieces, process, status polls, save, data pulls). Every continuation goes to the front of the
    engine's queue, so that a running transfer is never interleaved with other requests.

    Threads: add from any thread; the steps run on the dequeue thread (an entry's start) and the
    event thread (its completion); storeReply on the event thread, from the command layer's reply
    parser; resetForDisconnect on the event thread; the watchdog is a message-thread timer that
    the steps restart and read.

    A total-length-first pull is timed from the moment its total arrives: one that carries less
    than the PullRateLimit once its window has passed is failed like any other failed step (its
    record's owner hears it, the error is reported), at its next data answer or block end.

    One lock (recursive) guards the records, the received blocks and the overflow mark. It is
    taken after the engine's activeSendEventLock and before its sendQueueLock: a step holds it
    while it queues its continuation.

    It talks to the engine only through CommEngineLink (enqueue, sendCommand, resetActiveSendEvent,
    reportCriticalCommsError, getLargestBlockSize).
*/
class CommBulkTransfers
{
public:
    using Action = CommEngineLink::Action;

    explicit CommBulkTransfers (CommEngineLink& engine);

    /** Before any transfer is added. */
    void setPullRateLimit (const PullRateLimit& limit)   { pullRateLimit = limit; }

    /** Queues the record behind every earlier transfer; onStart and onError (may be empty) belong
        to its first piece only. */
    void add (BulkTransferRecord record, Action onStart, Action onError, const juce::String& name);

    /** Queues the piece entry of the front transfer. */
    void queuePiece (bool atBack, Action onStart, Action onError, const juce::String& name);

    /** Removes the front transfer and the received buffers. */
    void finish();

    size_t getCount() const;

    /** The reply parser's rows of the bulk exchange (System ids 4, 8, 9, 10, 16, 18): stores the
        status bytes and the pulled data; false for any other reply. */
    bool storeReply (const std::uint8_t* reply, std::uint16_t length);

    /** Takes every record away (to be destroyed, uncalled, outside the engine's locks) and clears
        the received blocks; the watchdog is left to the caller, outside its locks. */
    std::deque<BulkTransferRecord> resetForDisconnect();

    /** The watchdog of each status wait; a command layer restarts it in some of its own
        multi-step exchanges. */
    WatchdogTimer& getWatchdog() noexcept               { return watchdog; }

private:
    void init (bool atBack, Action onStart, Action onError, const juce::String& name);
    void sendNextBlock();
    bool skipFrontTransferAtStart();
    void fail (const juce::String& text);
    void queueProcess();
    void queueStatusPoll (const juce::String& name, std::uint16_t id, const juce::String& failureText, std::function<void()> onAnswer);
    void pollStatusAgainOrFail (const juce::String& timeoutText, void (CommBulkTransfers::*pollAgain)());
    void queueGetRxStatus();
    void queueProcessSaveCommand();
    void queueGetSaveStatusFlag();
    void queueGetTxStatus();
    void queueGetTxData();
    void onPullBlockEnded();
    void appendPulledData (const std::uint8_t* data, size_t length);
    void startWatchdogUnlessRunning();
    /** Why the front pull is ended for carrying too little, or empty while it keeps up; under `lock`. */
    juce::String checkPullRate() const;

    CommEngineLink& comm;
    WatchdogTimer watchdog;

    // Written by storeReply (event thread) and read by the steps.
    std::atomic<std::uint8_t> rxStatus { 0 }, txStatus { 0 }, saveStatusFlag { 0 };
    std::atomic<bool> bulkBusy { false };
    std::atomic<bool> txDataEnd { false };

    mutable juce::CriticalSection lock;
    std::deque<BulkTransferRecord> transfers;
    BulkTransferRecord::Blocks receivedBlocks;
    bool pullOverflow = false;                      // the device sent more than asked

    PullRateLimit pullRateLimit;
    double pullRateStartMs = 0.0;                   // when the front pull's total arrived; 0 before
    juce::int64 pulledBytes = 0;                    // what it has carried since
};
