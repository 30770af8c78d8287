#pragma once

#include "looper/LooperState.h"

#include <cstdint>

/**
    The recording half of the looper: incoming MIDI, queued per loop id and drained by
    looperProcessTick every tick, becomes loop event memory. Controller, pressure and pitch-bend
    streams pass a thinner first, so that a few points with bounded error stand for a dense
    stream (the thickener fills them in again on playback).

    A first recording writes straight into its slot; overdubbing (LooperOverdub.h) maps its input
    and writes it into the spare slot. Nothing in the program arms recording: a slot records while
    looperSetRecording has switched it on.

    Memory that would overflow refuses the whole batch (room check: the batch fits when
    writeIndex + its bytes <= 4096 and writeIndex <= 4032) or the single event; what is already
    stored never changes except for the duration a note off writes into its own note event.
*/
namespace looper
{
    /** Queues one three-byte message for the loop id; false when its queue of 64 is full. */
    bool looperQueueInput (uint32_t loopId, const uint8_t* message) noexcept;

    /** Switches a slot's recording on or off; refused while the slot plays or overdubs. */
    bool looperSetRecording (uint32_t loopId, bool on) noexcept;

    /** Hands every queued message of the loop id, in order, to looperRecordInput as one batch. */
    void looperDrainInput (uint32_t loopId, uint32_t time) noexcept;

    /** Stores a batch at time t when the slot records (or overdubs, into the spare slot) and the
        batch fits; the number stored. */
    uint32_t looperRecordInput (uint32_t loopId, uint32_t time, const uint8_t (*messages)[3], uint32_t count) noexcept;

    /** Stores one message: note on, note off (or note on of velocity 0), controller A/B/C,
        pressure, pitch bend; false when refused. */
    bool looperRecordEvent (LoopSlot& slot, uint32_t time, const uint8_t* message, bool force) noexcept;

    /** Empties every thinner group and sets its limits and mode. */
    void looperThinnerInit (float controllerLimit, float bendLimit, uint32_t mode) noexcept;

    /** Stores the thinned points due at recording time r. */
    void looperThinnerFlush (LoopSlot& slot, uint32_t r) noexcept;

    /** Bytes a batch needs: 8 per note on, 4 per controller or pressure, 6 per pitch bend. */
    uint32_t looperBatchBytes (const uint8_t (*messages)[3], uint32_t count) noexcept;

    /** Clears every slot's open notes and last event time. */
    void looperResetRecordState() noexcept;

    /** The open notes and last event time of a slot. */
    RecordState& looperRecordStateOf (const LoopSlot& slot) noexcept;

    /** Whether the batch fits the slot: writeIndex + its bytes <= 4096 and writeIndex <= 4032. */
    bool looperBatchFits (const LoopSlot& slot, uint32_t batchBytes) noexcept;
}
