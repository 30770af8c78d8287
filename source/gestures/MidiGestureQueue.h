#pragma once

#include "gestures/MidiGestureEvent.h"

#include <array>
#include <atomic>
#include <mutex>

/**
    The bounded hand-over of classified MIDI messages from the MIDI input threads to the message
    thread. Fixed storage: pushing never allocates.

    push may come from several threads at once (they share a lock that only pushers take, so a
    pusher never waits for the reader); pop comes from one thread, the message thread. A push into
    a full queue drops the record and counts it.
*/
class MidiGestureQueue
{
public:
    static constexpr int capacity = 2048;

    MidiGestureQueue() = default;

    /** Appends the record; false (and counted) when the queue is full. */
    bool push (const MidiGestureEvent& event);

    /** Moves up to `maximum` of the oldest records into `destination`, in arrival order; returns
        how many. */
    int pop (MidiGestureEvent* destination, int maximum);

    int getNumReady() const noexcept                { return fifo.getNumReady(); }
    juce::uint32 getNumDropped() const noexcept     { return dropped.load(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<MidiGestureEvent, (size_t) capacity> records;
    std::mutex pushLock;
    std::atomic<juce::uint32> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (MidiGestureQueue)
};
