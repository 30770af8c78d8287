// Comm: the poll lists and the per-part parameter write batches.

#include "comm/engine/Comm.h"

#include "comm/KiruProtocolNames.h"

//==================================================================================================
// Polls

void Comm::pollEntries (std::vector<PollEntry>& list)
{
    if (! isConnected() || ! pollingEnabled.load())
        return;

    for (auto& entry : list)
    {
        // The exchange claims the entry and tells whether it was already claimed. A poll whose
        // last request has not finished is skipped, so a slow device does not collect duplicates.
        // Entries without an in-flight byte are polled every round.
        if (entry.inFlight != nullptr && entry.inFlight->exchange (1) != 0)
            continue;

        if (entry.poll)
            entry.poll();
    }
}

void Comm::setPollExpectedValue (const juce::var& value, std::uint8_t group, std::uint16_t id)
{
    const juce::ScopedLock sl (pollValuesLock);

    // A group and id without a high priority poll are ignored; getPollExpectedValue answers a void
    // var for them.
    if (auto* entry = findHighPriorityPoll (group, id))
        entry->expectedValue = value;
}

juce::var Comm::getPollExpectedValue (std::uint8_t group, std::uint16_t id) const
{
    const juce::ScopedLock sl (pollValuesLock);

    for (const auto& entry : highPriorityPolls)
        if (entry.group == group && entry.id == id)
            return entry.expectedValue;

    return {};
}

//==================================================================================================
// Write batches

int Comm::writeBatchIndexForAddress (int address)
{
    struct Range { int first, last; };
    // Both ends are inclusive and the position is the batch index: 0x2010 gives 1, while 0x10DD
    // falls in a gap and gives -1. If numWriteBatches grows, add a range too, since a missing one
    // is filled with zeros and would match address 0.
    static constexpr Range ranges[numWriteBatches] {
        { 0x1000, 0x10DC }, { 0x2000, 0x207F }, { 0x3000, 0x307F }, { 0x4000, 0x407F }, { 0x5000, 0x5033 }
    };

    for (int i = 0; i < numWriteBatches; ++i)
        if (address >= ranges[i].first && address <= ranges[i].last)
            return i;

    return -1;
}

WriteBatch* Comm::getWriteBatch (int index)
{
    return index >= 0 && index < numWriteBatches ? &writeBatches[(size_t) index] : nullptr;
}

bool Comm::isWriteBatchScheduled (int index) const
{
    if (index < 0 || index >= numWriteBatches)
        return false;

    auto& batch = writeBatches[(size_t) index];
    const juce::ScopedLock sl (batch.lock);
    return batch.scheduled;
}

size_t Comm::getWriteBatchSize (int index) const
{
    if (index < 0 || index >= numWriteBatches)
        return 0;

    auto& batch = writeBatches[(size_t) index];
    const juce::ScopedLock sl (batch.lock);
    return batch.writers.size();
}

void Comm::queueAudioEngineSetCommand (std::uint16_t address, std::uint8_t value)
{
    // The address goes out high byte first, so 0x2010 with value 5 becomes 20 10 05. An address
    // outside the ranges gives index -1, and the write is dropped.
    appendToWriteBatch (writeBatchIndexForAddress (address),
                        [address, value] { return Bytes { static_cast<std::uint8_t> (address >> 8), static_cast<std::uint8_t> (address & 0xFF), value }; },
                        "queueAudioEngineSetCommand", "queueAudioEngineSetCommand failure");
}

void Comm::queueAudioEngineUpdateSynthPatchCommand (std::uint8_t part)
{
    // The part number is itself the batch index, so the update goes out after the writes already
    // waiting in that batch.
    appendToWriteBatch (part,
                        [part] { return Bytes { 0x00, 0x01, part }; },
                        "queueAudioEngineUpdateSynthPatchCommand", "queueAudioEngineUpdateSynthPatchCommand failure");
}

void Comm::appendToWriteBatch (int index, WriteBatch::Writer writer, const juce::String& entryName, const juce::String& failureText)
{
    auto* batch = getWriteBatch (index);

    if (batch == nullptr)
        return;

    bool schedule = false;

    {
        const juce::ScopedLock sl (batch->lock);
        batch->writers.push_back (std::move (writer));

        // The flag keeps a batch to one drain entry at a time. While disconnected, writers only
        // pile up, and the first append after connecting schedules them all.
        if (! batch->scheduled && isConnected())
            batch->scheduled = schedule = true;
    }

    // Queued after the batch lock is released, so that lock is never held while enqueue does its
    // work.
    if (schedule)
        enqueue (makeDrainAction (index, failureText), entryName, true, 0);
}

Comm::Action Comm::makeDrainAction (int index, const juce::String& failureText)
{
    return [this, index, failureText] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
            dequeueAudioEngineSetCommands (index);
        else if (action == SendQueueAction::done_error)
            reportCriticalCommsError (failureText);
    };
}

void Comm::dequeueAudioEngineSetCommands (int index)
{
    auto* batch = getWriteBatch (index);

    if (batch == nullptr)
    {
        // No packet is sent on this path, so no reply would end the active entry.
        resetActiveSendEvent();
        return;
    }

    // The group byte comes first, which is why a payload of size 1 means that no write has been
    // added yet.
    Bytes payload { kiruGroupAudioEngine };
    bool queueNext = false;
    const size_t limit = largestBlockSize.load();

    {
        const juce::ScopedLock sl (batch->lock);

        while (! batch->writers.empty())
        {
            // The writer stays at the front until its bytes are known to fit, so one that is
            // refused opens the next packet and the order is kept. With a limit of 10, three
            // writes of 3 bytes fill 1 + 9, and a fourth would make 13 and waits.
            const auto bytes = batch->writers.front()();

            if (payload.size() + bytes.size() > limit)
            {
                // A write that can never fit would hold the batch for ever.
                if (payload.size() == 1)
                {
                    log ("dequeueAudioEngineSetCommands - dropping a write of " + juce::String ((int) bytes.size())
                         + " bytes that does not fit a packet of " + juce::String ((int) limit));
                    batch->writers.pop_front();
                    continue;
                }

                break;
            }

            batch->writers.pop_front();
            payload.insert (payload.end(), bytes.begin(), bytes.end());
        }

        // When a further drain follows, scheduled stays true, so an append in the meantime does
        // not queue a second one.
        if (batch->writers.empty())
            batch->scheduled = false;
        else if (isConnected())
            queueNext = true;
        else
            batch->scheduled = false;   // the writers leave with the next write once connected
    }

    if (queueNext)
        enqueue (makeDrainAction (index, "dequeueAudioEngineSetCommands failure"), "dequeueAudioEngineSetCommands", false, 0);

    // The loop breaks only with a larger payload, so the batch is empty here and no further drain
    // was queued.
    if (payload.size() == 1)
    {
        // Nothing left to send (every writer was dropped): this entry ends itself.
        resetActiveSendEvent();
        return;
    }

    sendCommand (kiruCommandSet, payload, true, true, 0);
}
