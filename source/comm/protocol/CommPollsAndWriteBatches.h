#pragma once

#include "comm/protocol/CommEngineLink.h"
#include "comm/protocol/PollEntry.h"
#include "comm/protocol/WriteBatch.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

/** The two poll lists: high priority (every 125 ms) and low priority (every 1000 ms). */
enum class PollPriority { high, low };

/**
    The engine's poll lists and its per-part parameter write batches.

    The command layer fills the poll lists (add) in Comm::initialise before any thread runs and
    never resizes them afterwards; this class walks them on each poll-timer tick, keeps each
    high-priority entry's expected value, and clears the entries' marks at a disconnect.

    Threads: pollEntries on the two poll timers' threads; the expected values from any thread; the
    write batches are filled from any thread (usually the message thread), drained on the dequeue
    thread (a drain entry's start), and unscheduled by the disconnect reset on the event thread.

    One lock guards the expected values and every batch's writers and mark. It is a leaf: nothing
    else is taken while it is held, so the drain queues its follow-up after releasing it.

    It talks to the engine only through CommEngineLink (isConnected, enqueue, sendCommand,
    resetActiveSendEvent, reportCriticalCommsError, getLargestBlockSize).
*/
class CommPollsAndWriteBatches
{
public:
    static constexpr int numWriteBatches = 5;

    explicit CommPollsAndWriteBatches (CommEngineLink& engine);

    //==============================================================================================
    // Polls

    /** Appends an entry to a list; before the engine's threads start only. */
    PollEntry& add (PollPriority priority, PollEntry entry);

    /** Queues the GET of every entry of the list whose previous one has been answered (one timer
        tick), while connected and polling is enabled. */
    void pollEntries (PollPriority priority);

    bool isPollingEnabled() const noexcept      { return pollingEnabled.load(); }
    void setPollingEnabled (bool enable)        { pollingEnabled.exchange (enable); }

    void setPollExpectedValue (const juce::var& value, std::uint8_t group, std::uint16_t id);
    juce::var getPollExpectedValue (std::uint8_t group, std::uint16_t id) const;

    /** The first high-priority entry polling (group, id), or none. */
    PollEntry* findHighPriorityPoll (std::uint8_t group, std::uint16_t id);

    //==============================================================================================
    // Write batches

    /** The batch of an audio-engine address: 0x1000-0x10DC 0, 0x2000-0x207F 1, 0x3000-0x307F 2,
        0x4000-0x407F 3, 0x5000-0x5033 4; -1 for any other address. */
    static int writeBatchIndexForAddress (int address);

    void queueAudioEngineSetCommand (std::uint16_t address, std::uint8_t value);
    void queueAudioEngineUpdateSynthPatchCommand (std::uint8_t part);
    void dequeueAudioEngineSetCommands (int batchIndex);

    bool isWriteBatchScheduled (int batchIndex) const;
    size_t getWriteBatchSize (int batchIndex) const;

    //==============================================================================================
    /** The disconnect reset's part: every entry's in-flight byte, write mark, write time and
        expected value are cleared, and every batch loses its drain mark but keeps its writers,
        which leave with the next write once connected. */
    void resetForDisconnect();

private:
    using Action = CommEngineLink::Action;

    std::vector<PollEntry>& listOf (PollPriority priority)  { return priority == PollPriority::high ? highPriorityPolls : lowPriorityPolls; }
    void appendToWriteBatch (int index, WriteBatch::Writer writer, const juce::String& entryName, const juce::String& failureText);
    Action makeDrainAction (int index, const juce::String& failureText);

    CommEngineLink& comm;
    std::vector<PollEntry> highPriorityPolls, lowPriorityPolls;

    mutable juce::CriticalSection lock;
    std::array<WriteBatch, numWriteBatches> writeBatches;
    std::atomic<bool> pollingEnabled { true };
};
