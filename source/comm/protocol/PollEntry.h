#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/**
    One entry of a poll list: a device value that a poll timer asks for on every tick while its
    previous request is not answered.

    The command layer fills the lists before the engine's threads start and never resizes them;
    the engine copies an entry only then. `written` and `writeTime` are atomic because the message
    thread (queueing a SET), the dequeue thread (sending it) and the event thread (the reply)
    touch them without a common lock; the expected value is kept by the engine under its own lock
    (Comm::setPollExpectedValue).
*/
struct PollEntry
{
    PollEntry() = default;

    PollEntry (std::atomic<std::uint8_t>* flag, std::function<void()> pollFunction, std::uint8_t parameterGroup, std::uint16_t parameterId)
        : inFlight (flag), poll (std::move (pollFunction)), group (parameterGroup), id (parameterId)
    {
    }

    PollEntry (const PollEntry& other)
        : inFlight (other.inFlight), poll (other.poll), group (other.group), id (other.id),
          written (other.written.load()), writeTime (other.writeTime.load()), expectedValue (other.expectedValue)
    {
    }

    PollEntry& operator= (const PollEntry& other)
    {
        inFlight = other.inFlight;
        poll = other.poll;
        group = other.group;
        id = other.id;
        written = other.written.load();
        writeTime = other.writeTime.load();
        expectedValue = other.expectedValue;
        return *this;
    }

    /** Owned by the command layer: non-zero while this entry's GET is queued or being answered. */
    std::atomic<std::uint8_t>* inFlight = nullptr;

    /** Queues the entry's GET, normally through Comm::queuePollRequest. */
    std::function<void()> poll;

    std::uint8_t group = 0;
    std::uint16_t id = 0;

    /** Set when the application queues a SET of the same parameter that the poll should not
        contradict for a while (leavePollEntry 0). */
    std::atomic<bool> written { false };

    /** juce::Time::getMillisecondCounter when that SET went out; 0 while it waits in the queue. */
    std::atomic<std::uint32_t> writeTime { 0 };

    /** The value that SET writes; guarded by the engine's poll lock. */
    juce::var expectedValue;
};
