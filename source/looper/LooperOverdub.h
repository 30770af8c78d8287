#pragma once

#include "looper/LooperState.h"

#include <cstdint>

/**
    Overdubbing: the loop keeps playing from its record slot while a fresh copy, the replayed loop
    merged with the live input, is written into the spare slot; at the end of each pass the two
    slots swap (the copy takes the loop id and plays, the old slot becomes the empty spare).

    A channel mapper gives each source channel of the loop copy and of the live input its own
    output channel among 1 to 15 (channel 0 stays 0), so that a live note and a loop note of
    the same channel never share one. On channel 0, controllers A/B/C, pressure and bend are
    arbitrated by takeover tracks: the loop's values are copied until the live value crosses
    them, then the live input is in control until it crosses back.

    A message whose channel found no output channel is dropped: "none free" never reaches a
    status byte. Live input arriving at position 0, while the slots swap, waits in a holding
    buffer of bounded size and is stored at the next position.

    Nothing in the program arms overdubbing; looperStartOverdub does, for tests and tools.
*/
namespace looper
{
    /** Starts loop `loopId` playing from position 0 and overdubs it into the spare slot. Refused
        for the spare's own id, while the loop plays or records, or while anything overdubs. */
    bool looperStartOverdub (uint32_t loopId) noexcept;

    /** Ends overdubbing at once: the loop plays on from its last complete pass; the copy under
        way is dropped with the spare's memory. */
    bool looperStopOverdub (uint32_t loopId) noexcept;

    /** The step looperProcessTick runs for the record slot while overdubbing: replays it at
        `position`, copies what it plays into the spare slot, and writes what is heard to out. */
    uint32_t looperOverdubTick (LoopSlot& record, uint32_t position, MessageWriter& out) noexcept;

    /** Live input of the record slot at loop time t, mapped and stored into the spare slot (held
        back while t is 0). The caller has checked the batch for room. Returns the messages kept. */
    uint32_t looperOverdubInput (LoopSlot& record, uint32_t time, const uint8_t (*messages)[3], uint32_t count) noexcept;

    /** Clears the channel mapper, the takeover tracks and the holding buffer. */
    void looperResetOverdub() noexcept;
}
