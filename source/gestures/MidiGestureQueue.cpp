/*
 * Passes records through a fixed ring from several pushing threads, kept apart by a lock, to one
 * reader that takes none.
 */
#include "gestures/MidiGestureQueue.h"

bool MidiGestureQueue::push (const MidiGestureEvent& event)
{
    const std::lock_guard<std::mutex> lock (pushLock);
    const auto scope = fifo.write (1);

    // AbstractFifo keeps one slot free, so the 2048 slots hold 2047 records.
    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        dropped.fetch_add (1);
        return false;
    }

    scope.forEach ([&] (int index) { records[(size_t) index] = event; });
    return true;
}

int MidiGestureQueue::pop (MidiGestureEvent* destination, int maximum)
{
    const auto scope = fifo.read (std::min (maximum, fifo.getNumReady()));
    int count = 0;

    scope.forEach ([&] (int index) { destination[count++] = records[(size_t) index]; });
    return count;
}
