/*
 * Feeds the engine's send queue from two lists of periodic GETs and five batches of audio-engine
 * writes. A poll tick queues the GET of each entry that is not waiting for an answer. A write is
 * stored as a function in its part's batch, and the first one schedules a drain entry; when that
 * entry starts, it packs waiting writes into one SET and queues a successor if some remain. The
 * scheduled mark keeps a batch to one drain at a time, and a disconnect clears the marks of both
 * halves.
 */
#include "comm/protocol/CommPollsAndWriteBatches.h"

#include "comm/KiruProtocolNames.h"
#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;
}

CommPollsAndWriteBatches::CommPollsAndWriteBatches (CommEngineLink& engine)
    : comm (engine)
{
}

//==================================================================================================
// Polls

PollEntry& CommPollsAndWriteBatches::add (PollPriority priority, PollEntry entry)
{
    // The returned reference points into the vector, so a later add to the same list may
    // invalidate it.
    auto& list = listOf (priority);
    list.push_back (std::move (entry));
    return list.back();
}

void CommPollsAndWriteBatches::pollEntries (PollPriority priority)
{
    if (! comm.isConnected() || ! pollingEnabled.load())
        return;

    for (auto& entry : listOf (priority))
    {
        // The exchange tests and marks in one step: a 0 becomes 1 and the GET is queued, while a 1
        // makes the tick pass this entry by until the byte is cleared.
        if (entry.inFlight != nullptr && entry.inFlight->exchange (1) != 0)
            continue;

        if (entry.poll)
            entry.poll();
    }
}

PollEntry* CommPollsAndWriteBatches::findHighPriorityPoll (std::uint8_t group, std::uint16_t id)
{
    for (auto& entry : highPriorityPolls)
        if (entry.group == group && entry.id == id)
            return &entry;

    return nullptr;
}

void CommPollsAndWriteBatches::setPollExpectedValue (const juce::var& value, std::uint8_t group, std::uint16_t id)
{
    const juce::ScopedLock sl (lock);

    // A pair that no entry polls is ignored; among duplicates the first entry takes the value, the
    // same one that getPollExpectedValue reads.
    if (auto* entry = findHighPriorityPoll (group, id))
        entry->expectedValue = value;
}

juce::var CommPollsAndWriteBatches::getPollExpectedValue (std::uint8_t group, std::uint16_t id) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& entry : highPriorityPolls)
        if (entry.group == group && entry.id == id)
            return entry.expectedValue;

    return {};
}

void CommPollsAndWriteBatches::resetForDisconnect()
{
    const juce::ScopedLock sl (lock);

    // A SET's mark belongs to the connection it was made in: kept, it would hide the first
    // polled values of the next one.
    for (auto* list : { &highPriorityPolls, &lowPriorityPolls })
    {
        for (auto& entry : *list)
        {
            // A GET cut off by the disconnect gets no answer to clear its byte, and pollEntries
            // would go on skipping the entry.
            if (entry.inFlight != nullptr)
                entry.inFlight->exchange (0);

            entry.written = false;
            entry.writeTime = 0;
            entry.expectedValue = juce::var();
        }
    }

    // A drain dropped with the queue must not leave its batch marked for ever.
    for (auto& batch : writeBatches)
        batch.scheduled = false;
}

//==================================================================================================
// Write batches

int CommPollsAndWriteBatches::writeBatchIndexForAddress (int address)
{
    struct Range { int first, last; };
    static constexpr Range ranges[numWriteBatches] {
        { 0x1000, 0x10DC }, { 0x2000, 0x207F }, { 0x3000, 0x307F }, { 0x4000, 0x407F }, { 0x5000, 0x5033 }
    };

    // Both ends are inclusive: 0x10DC gives 0, while 0x10DD lies in a gap and gives -1, which
    // appendToWriteBatch ignores.
    for (int i = 0; i < numWriteBatches; ++i)
        if (address >= ranges[i].first && address <= ranges[i].last)
            return i;

    return -1;
}

bool CommPollsAndWriteBatches::isWriteBatchScheduled (int index) const
{
    if (index < 0 || index >= numWriteBatches)
        return false;

    const juce::ScopedLock sl (lock);
    return writeBatches[(size_t) index].scheduled;
}

size_t CommPollsAndWriteBatches::getWriteBatchSize (int index) const
{
    if (index < 0 || index >= numWriteBatches)
        return 0;

    const juce::ScopedLock sl (lock);
    return writeBatches[(size_t) index].writers.size();
}

void CommPollsAndWriteBatches::queueAudioEngineSetCommand (std::uint16_t address, std::uint8_t value)
{
    appendToWriteBatch (writeBatchIndexForAddress (address),
                        [address, value]
                        {
                            // Address 0x2010 with value 5 becomes the bytes 0x20, 0x10, 0x05 in
                            // batch 1.
                            Bytes bytes;
                            ByteOrder::appendBigEndian16 (bytes, address);
                            bytes.push_back (value);
                            return bytes;
                        },
                        "queueAudioEngineSetCommand", "queueAudioEngineSetCommand failure");
}

void CommPollsAndWriteBatches::queueAudioEngineUpdateSynthPatchCommand (std::uint8_t part)
{
    // The part number is the batch index itself, so the reload stays behind the part's earlier
    // writes; a part of 5 or more is ignored.
    appendToWriteBatch (part,
                        [part] { return Bytes { 0x00, 0x01, part }; },
                        "queueAudioEngineUpdateSynthPatchCommand", "queueAudioEngineUpdateSynthPatchCommand failure");
}

void CommPollsAndWriteBatches::appendToWriteBatch (int index, WriteBatch::Writer writer, const juce::String& entryName, const juce::String& failureText)
{
    if (index < 0 || index >= numWriteBatches)
        return;

    bool schedule = false;

    {
        const juce::ScopedLock sl (lock);
        auto& batch = writeBatches[(size_t) index];
        batch.writers.push_back (std::move (writer));

        // Testing and marking under one lock lets just one of several simultaneous callers queue
        // the drain. Without a connection the writer waits unmarked, and the next write made once
        // connected schedules them all.
        if (! batch.scheduled && comm.isConnected())
            batch.scheduled = schedule = true;
    }

    if (schedule)
        comm.enqueue (makeDrainAction (index, failureText), entryName, true, 0);
}

CommPollsAndWriteBatches::Action CommPollsAndWriteBatches::makeDrainAction (int index, const juce::String& failureText)
{
    return [this, index, failureText] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
            dequeueAudioEngineSetCommands (index);
        else if (action == SendQueueAction::done_error)
            comm.reportCriticalCommsError (failureText);
    };
}

void CommPollsAndWriteBatches::dequeueAudioEngineSetCommands (int index)
{
    if (index < 0 || index >= numWriteBatches)
    {
        // No command goes out to complete the active entry, so it is ended here.
        comm.resetActiveSendEvent();
        return;
    }

    Bytes payload { KiruProtocol::kiruGroupAudioEngine };
    bool queueNext = false;
    const size_t limit = comm.getLargestBlockSize();

    {
        const juce::ScopedLock sl (lock);
        auto& batch = writeBatches[(size_t) index];

        while (! batch.writers.empty())
        {
            // A writer leaves the batch only once its bytes are known to fit. With a limit of 64,
            // the group byte and 21 writes of 3 bytes make exactly 64, and the 22nd stays for the
            // next drain.
            const auto bytes = batch.writers.front()();

            if (payload.size() + bytes.size() > limit)
            {
                // A write that can never fit would hold the batch for ever.
                if (payload.size() == 1)
                {
                    VeltLogger::log ("Comm", "dequeueAudioEngineSetCommands - dropping a write of " + juce::String ((int) bytes.size())
                               + " bytes that does not fit a packet of " + juce::String ((int) limit));
                    batch.writers.pop_front();
                    continue;
                }

                break;
            }

            batch.writers.pop_front();
            payload.insert (payload.end(), bytes.begin(), bytes.end());
        }

        // While a successor is due the mark stays set, so writes arriving meanwhile join the batch
        // without queueing a second drain.
        if (batch.writers.empty())
            batch.scheduled = false;
        else if (comm.isConnected())
            queueNext = true;
        else
            batch.scheduled = false;   // the writers leave with the next write once connected
    }

    if (queueNext)
        comm.enqueue (makeDrainAction (index, "dequeueAudioEngineSetCommands failure"), "dequeueAudioEngineSetCommands", false, 0);

    // Only the group byte is there. The loop breaks off only after packing a write, so no
    // successor was queued in this case.
    if (payload.size() == 1)
    {
        // Nothing left to send (every writer was dropped): this entry ends itself.
        comm.resetActiveSendEvent();
        return;
    }

    comm.sendCommand (KiruProtocol::kiruCommandSet, payload, true, true, 0);
}
