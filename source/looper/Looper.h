#pragma once

#include "looper/LooperState.h"

#include <cstdint>

/**
    The MIDI looper: plays the loop event memory of LooperEvent.h back as MIDI, one song tick at
    a time, in five loop slots (loop ids 0 to 4; the song renderer uses 0 Lead, 1 Chords, 2 Bass,
    3 Drums, and 4 is the spare slot of overdubbing).

    Plain functions over the process-wide state of LooperState.h: no allocation, no lock, no
    logging; refused operations return false. An unknown loop id makes every operation a no-op.
    Output messages are always three bytes (status, data 1, data 2), back to back.
*/
namespace looper
{
    /** Resets everything: slots with the default configuration and ids 0 to 4, empty memory and
        queues, positions 0, song timing 4 beats of 480 ticks and 0 bars, recording off. */
    void looperInit() noexcept;

    /** Sets the slots up again as looperInit does, but keeps the positions, input
        queues, the recording state and the channel mapper. */
    void looperResetSlots() noexcept;

    /** Refused while the slot records, plays or overdubs, and for a writeIndex beyond the slot's
        memory. Raises songBars to nBars when that is larger. */
    bool looperSetLoopInfo (uint32_t loopId, const LoopInfo& info) noexcept;

    /** Copies `size` bytes into the slot's memory from offset 0; writeIndex stays as it is.
        Refused while the slot is busy or when size exceeds its memory (4096 bytes). */
    bool looperLoadEvents (uint32_t loopId, uint32_t size, const uint8_t* data) noexcept;

    /** Starts playback at loop time 0: the notes that begin there wait in the seek output, and
        the next tick plays position 0. Nothing when already playing. */
    void looperStartLoop (uint32_t loopId) noexcept;

    /** Stops at once; the next tick of that loop releases every held note. */
    void looperStopLoop (uint32_t loopId) noexcept;

    /** Advances the loop by one tick towards song tick `tick` and writes the messages due, at
        most outCapacity / 3 of them; what does not fit stays due for the next tick. Returns the
        number of messages written. `wrapped` becomes 1 when the loop position differs from the
        tick while the tick is inside the loop. A tick given twice yields nothing the second time.
        While the loop is overdubbed the step is the overdub's (LooperOverdub.h). */
    uint32_t looperProcessTick (uint32_t tick, uint32_t loopId, uint8_t* out, uint32_t outCapacity,
                                uint8_t& wrapped) noexcept;

    /** Refused while any slot is busy. */
    bool looperSetSongBars (uint16_t bars) noexcept;

    uint32_t looperGetLoopLength (uint32_t loopId) noexcept;
    uint32_t looperGetSongLength() noexcept;

    uint16_t looperSongBars() noexcept;

    /** Debug dump of a slot's configuration and events to standard output. */
    void looperPrintLoopInfo (uint32_t loopId) noexcept;

    /** floor (x + 0.5): halves round upwards (-2.5 gives -2, 2.5 gives 3), as the device does;
        the controller ramps round with it. */
    float roundf (float x) noexcept;
}
