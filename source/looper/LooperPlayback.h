#pragma once

#include "looper/LooperState.h"

#include <cstdint>

/**
    The playback step that looperProcessTick runs for a playing loop: releases held notes whose
    end has come, plays the events due (plainly, or quantised through one lane per channel with
    optional swing) with four voices, jumps into the middle of a loop (seek), and fills sparse
    controller data with interpolated values (the thickener).

    Every scan stops at an event that would pass writeIndex or has an unknown kind. Nothing is
    written past the caller's room: an event or release that does not fit stays due.
*/
namespace looper
{
    /** Writes the messages of the slot for loop position `position`; returns how many. */
    uint32_t looperPlay (LoopSlot& slot, uint32_t position, MessageWriter& out, bool overdubPass) noexcept;

    /** Positions playback at loop time `target`: notes sounding there become held notes, those
        begun at most noteStartWindow ticks earlier sound again through the seek output. */
    void looperSeek (LoopSlot& slot, uint32_t target) noexcept;

    /** The grid line nearest `time` (halfway goes down), plus 15 ticks on odd steps in mode 2,
        less one tick (0 stays 0). A grid of 0 leaves the time as it is. */
    uint32_t looperQuantiseTick (uint32_t grid, uint32_t mode, uint32_t time) noexcept;

    /** Interpolated controller messages for the position; with `gated`, only those on channel 0
        or on a channel where a held note sounds are written. Returns how many. */
    uint32_t looperThickenerEmit (LoopSlot& slot, uint32_t position, MessageWriter& out, bool gated) noexcept;

    /** Every lane empty and unassigned, offsets 0, prefetch tick 0, wrap flag clear. */
    void looperClearLanes (LoopSlot& slot) noexcept;

    /** Every ramp free; mode, period and largest gap from the slot's configuration. */
    void looperResetThickener (LoopSlot& slot) noexcept;

    /** Note offs for every held note, freeing each, while there is room; true when none is left. */
    bool looperReleaseAllHeld (LoopSlot& slot, MessageWriter& out) noexcept;
}
