#pragma once

#include <mutex>

/**
    The looper's state is process-wide, so one render at a time may use it. A MidiLooperWrapper
    takes the render lock for its lifetime and starts the looper afresh (looperInit); the song
    export makes one per song, renders with renderSongToMidi while it lives, then lets it go.

    The lock is recursive: renderSongToMidi takes it as well, so a render without a wrapper is
    serialised too, and a render inside a wrapper on the same thread does not block itself. A
    second export thread waits in the constructor until the first wrapper is gone, so two
    exports never interleave their use of the looper.

    A scope guard, owned by value or std::unique_ptr: never deleted behind the back of a running
    export.
*/
class MidiLooperWrapper
{
public:
    MidiLooperWrapper();
    ~MidiLooperWrapper();

    MidiLooperWrapper (const MidiLooperWrapper&) = delete;
    MidiLooperWrapper& operator= (const MidiLooperWrapper&) = delete;

    /** The one lock every user of the looper's state holds. */
    static std::recursive_mutex& renderLock();

private:
    std::unique_lock<std::recursive_mutex> hold;
};
