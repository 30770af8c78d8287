/*
 * Holds the looper's single shared state and moves each loop along with the song's clock. A stored
 * loop is brought in by looperLoadEvents, which copies its bytes, and looperSetLoopInfo, which
 * says how many of them count and how many bars they span; looperStartLoop then rewinds it.
 * looperProcessTick advances one loop by one tick, drains its input and hands over to overdub or
 * playback, which write into the caller's buffer. Stopping only marks the slot, and a later tick
 * releases the held notes.
 */
#include "looper/Looper.h"

#include "looper/LooperEvent.h"
#include "looper/LooperOverdub.h"
#include "looper/LooperPlayback.h"
#include "looper/LooperRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace looper
{
    namespace
    {
        LooperState theState;

        // Brings a slot back to an empty, idle loop under the given id. With nBars at 0 its length
        // is 0, so looperProcessTick takes it for an empty loop.
        void setUpSlot (LoopSlot& slot, uint32_t loopId) noexcept
        {
            slot.config = LooperConfig {};
            std::memset (slot.memory, 0, sizeof (slot.memory));
            slot.capacity = eventMemoryBytes;
            slot.readPos = 0;
            slot.writeIndex = 0;
            slot.tickAtRead = 0;
            slot.lastPlayTick = 0;
            for (auto& held : slot.held)
                held = HeldNote {};
            slot.recordStartTime = slot.recordStopTime = slot.lastEventTime = slot.lastNoteOnTime = 0;
            slot.nBars = 0;
            slot.recording = slot.playing = slot.overdub = slot.stopRequested = 0;
            slot.loopId = loopId;
            looperClearLanes (slot);
            looperResetThickener (slot);
            slot.seekOutputBytes = 0;
        }

        void setUpSlotsAndTiming() noexcept
        {
            auto& s = theState;
            for (int i = 0; i < numSlots; ++i)
                setUpSlot (s.slots[i], static_cast<uint32_t> (i));

            // The loop above has just reset slot 0, so the thinner starts from the LooperConfig
            // defaults and not from settings made earlier.
            const auto& first = s.slots[0].config;
            looperThinnerInit (first.cc_error_limit, first.pbend_error_limit, first.thinnerMode);
            // Gives a song bar of 4 * 480 = 1920 ticks, the grid looperProcessTick lines loops up
            // with.
            s.songNotesPerBar = 4;
            s.songBeatLengthTicks = 480;
            s.songBars = 0;
            s.recordingActive = 0;
        }
    }

    LooperState& state() noexcept   { return theState; }

    // Searches by the id stored in the slot, so callers must not take a loop id for an index into
    // slots. Returns null for an id no slot carries.
    LoopSlot* findSlot (uint32_t loopId) noexcept
    {
        for (auto& slot : theState.slots)
            if (slot.loopId == loopId)
                return &slot;
        return nullptr;
    }

    // In ticks: 480 per beat, 4 notes per bar and 2 bars give 3840. It uses the slot's own config,
    // so its bar can differ from the song's, and a slot with no bars gives 0.
    uint32_t loopLength (const LoopSlot& slot) noexcept
    {
        return static_cast<uint32_t> (slot.config.beatLengthTicks) * slot.config.notesPerBar * slot.nBars;
    }

    uint32_t songLength() noexcept
    {
        return static_cast<uint32_t> (theState.songNotesPerBar) * theState.songBeatLengthTicks * theState.songBars;
    }

    // Full start: besides what looperResetSlots does, it rewinds the positions, empties the input
    // queues, and resets the record and overdub state.
    void looperInit() noexcept
    {
        auto& s = theState;
        for (auto& loop : s.loops)
        {
            loop.position = 0;
            loop.input = InputQueue {};
        }
        setUpSlotsAndTiming();
        s.recordSlot = -1;
        s.spareSlot = 4;
        looperResetRecordState();
        looperResetOverdub();
    }

    // Resets the slots and song timing whether or not a slot is busy. Loop positions, queued
    // input, recordSlot and spareSlot keep their values.
    void looperResetSlots() noexcept
    {
        setUpSlotsAndTiming();
    }

    // Refuses an unknown id, a busy slot or a writeIndex beyond the slot's memory, and then
    // changes nothing. The event bytes themselves come through looperLoadEvents.
    bool looperSetLoopInfo (uint32_t loopId, const LoopInfo& info) noexcept
    {
        auto* slot = findSlot (loopId);
        if (slot == nullptr || slot->isBusy() || info.writeIndex > slot->capacity)
            return false;

        slot->writeIndex = info.writeIndex;
        slot->recordStartTime = info.recordStartTime;
        slot->recordStopTime = info.recordStopTime;
        slot->lastEventTime = info.lastEventTime;
        slot->nBars = info.nBars;
        // The song only grows here: a 2-bar loop leaves a 4-bar song alone, an 8-bar loop makes it
        // 8. looperSetSongBars is the way to shorten it.
        if (info.nBars > theState.songBars)
            theState.songBars = info.nBars;
        return true;
    }

    // Copies the bytes only. writeIndex stays as it was, so looperSetLoopInfo has to say how much
    // of the memory is in use.
    bool looperLoadEvents (uint32_t loopId, uint32_t size, const uint8_t* data) noexcept
    {
        auto* slot = findSlot (loopId);
        if (slot == nullptr || slot->isBusy() || size > slot->capacity || (data == nullptr && size > 0))
            return false;

        // A size of 0 may come with null data, and memcpy must not be given a null pointer even
        // for no bytes.
        if (size > 0)
            std::memcpy (slot->memory, data, size);
        return true;
    }

    // Does nothing for a loop already playing, so a repeated start does not rewind it.
    void looperStartLoop (uint32_t loopId) noexcept
    {
        auto* slot = findSlot (loopId);
        if (slot == nullptr || slot->playing != 0)
            return;

        slot->stopRequested = 0;
        slot->playing = 1;
        looperClearLanes (*slot);
        looperSeek (*slot, 0);
        // The position makes the next processed tick land on 0, since 0xFFFFFFFF + 1 wraps to 0 in
        // 32 bits. The bound is checked because slot ids are not limited to numLoopIds.
        if (loopId < numLoopIds)
            theState.loops[loopId].position = 0xFFFFFFFFu;     // one tick before 0
    }

    // Writes no messages itself, having no output buffer: the flag makes looperProcessTick release
    // the held notes.
    void looperStopLoop (uint32_t loopId) noexcept
    {
        if (auto* slot = findSlot (loopId))
        {
            slot->playing = 0;
            slot->stopRequested = 1;
        }
    }

    // Advances one loop by a single tick, whatever distance `tick` has moved; the song's tick
    // serves to spot a repeat, to realign and to set `wrapped`. Returns the writer's count.
    uint32_t looperProcessTick (uint32_t tick, uint32_t loopId, uint8_t* out, uint32_t outCapacity,
                                uint8_t& wrapped) noexcept
    {
        wrapped = 0;
        auto* slot = findSlot (loopId);
        if (slot == nullptr || loopId >= numLoopIds)
            return 0;

        auto& s = theState;
        auto& loop = s.loops[loopId];
        // Room is counted in whole groups of 3 bytes: a capacity of 10 gives 3. A null buffer
        // gives no room, yet the loop still advances.
        MessageWriter writer { out, out != nullptr ? outCapacity / 3 : 0, 0 };

        const uint64_t length = loopLength (*slot);
        const bool overdubbing = s.recordingActive != 0 && s.recordSlot >= 0 && &s.slots[s.recordSlot] == slot;

        // An empty loop has no end to wrap at, so it follows the song's tick and still drains its
        // input.
        if (length == 0 && ! overdubbing)
        {
            loop.position = tick;
            looperDrainInput (loopId, tick);
            return writer.count;
        }

        // For a loop in step with the song, a second call for the same tick must not advance it
        // again.
        if (loop.position == tick)
            return writer.count;

        // The sum wraps in 32 bits before it is widened, which turns the start value 0xFFFFFFFF
        // into 0. The 64-bit type then keeps the comparisons below from overflowing.
        uint64_t position = static_cast<uint32_t> (loop.position + 1);
        const uint64_t bar = static_cast<uint64_t> (s.songNotesPerBar) * s.songBeatLengthTicks;

        if (position >= length + slot->config.quantBarEndSnapTicks && bar != 0)
        {
            // Far past the end (the song jumped): line the loop up with the song's bar grid again.
            uint64_t nextBar = ((static_cast<uint64_t> (tick) + bar - 1) / bar) * bar;
            // Only tick 0 rounds up to 0; it counts as the start of a bar that ends one bar later.
            if (nextBar < bar)
                nextBar = bar;
            // Places the loop so that its end meets the song's next bar line. With length 3840,
            // bar 1920 and tick 4000, nextBar is 5760 and the position 2080, 160 ticks into the
            // loop's last bar just as the song is 160 ticks into its own. A loop too short to
            // reach that line goes negative, hence the signed type, and starts at 0.
            const auto aligned = static_cast<int64_t> (length) + tick - static_cast<int64_t> (nextBar);
            position = aligned > 0 ? static_cast<uint64_t> (aligned) : 0;
        }
        else if (position >= length)
        {
            position -= length;
        }

        loop.position = static_cast<uint32_t> (position);
        // Set when the song is still within the loop's first length but the loop is elsewhere:
        // with length 3840, position 2020 at tick 100 gives 1. From tick 3840 on it stays 0.
        wrapped = (loop.position != tick && tick < length) ? 1 : 0;

        looperDrainInput (loopId, loop.position);

        // Overdub takes the whole tick, so neither the playback nor the release below runs for
        // this slot.
        if (overdubbing)
        {
            looperOverdubTick (*slot, loop.position, writer);
            return writer.count;
        }

        if (slot->playing != 0 && slot->recording == 0 && s.songBars != 0)
            looperPlay (*slot, loop.position, writer, false);

        // The request stays set until the release reports success, so an unfinished one is tried
        // again on the next tick.
        if (slot->stopRequested != 0 && looperReleaseAllHeld (*slot, writer))
            slot->stopRequested = 0;

        return writer.count;
    }

    // All or nothing: one busy slot refuses the change. Setting 0 bars silences playback, as
    // looperProcessTick plays only when the song has bars.
    bool looperSetSongBars (uint16_t bars) noexcept
    {
        for (const auto& slot : theState.slots)
            if (slot.isBusy())
                return false;

        theState.songBars = bars;
        return true;
    }

    uint32_t looperGetLoopLength (uint32_t loopId) noexcept
    {
        const auto* slot = findSlot (loopId);
        return slot != nullptr ? loopLength (*slot) : 0;
    }

    uint32_t looperGetSongLength() noexcept            { return songLength(); }
    uint16_t looperSongBars() noexcept                 { return theState.songBars; }

    // Prints the slot's settings, then walks its events from the first byte up to writeIndex. It
    // changes nothing in the slot.
    void looperPrintLoopInfo (uint32_t loopId) noexcept
    {
        const auto* slot = findSlot (loopId);
        if (slot == nullptr)
            return;

        const auto& c = slot->config;
        std::printf ("\r\n\r\n***** INFO FOR LOOP ID %u *****\r\n\r\n\t Using %lu of %u bytes of looper memory available (%u %%)\r\n\r\n",
                     static_cast<unsigned> (loopId), static_cast<unsigned long> (slot->writeIndex),
                     static_cast<unsigned> (slot->capacity),
                     static_cast<unsigned> (static_cast<uint64_t> (slot->writeIndex) * 100 / eventMemoryBytes));
        std::printf ("\t Looper Configuration:\r\n");
        std::printf ("\t\tloopBarEndTolerance: %u\r\n", static_cast<unsigned> (c.loopBarEndTolerance));
        std::printf ("\t\tbeatLengthTicks: %u\r\n", static_cast<unsigned> (c.beatLengthTicks));
        std::printf ("\t\tnotesPerBar: %u\r\n", static_cast<unsigned> (c.notesPerBar));
        std::printf ("\t\tquantMode: %u\r\n", static_cast<unsigned> (c.quantMode));
        std::printf ("\t\tquantStartSnapTicks: %u\r\n", static_cast<unsigned> (c.quantStartSnapTicks));
        std::printf ("\t\tquantBarEndSnapTicks: %u\r\n", static_cast<unsigned> (c.quantBarEndSnapTicks));
        std::printf ("\t\tallowRecordingSilenceStart: %u\r\n", static_cast<unsigned> (c.allowRecordingSilenceStart));
        std::printf ("\t\tallowRecordingSilenceEnd: %u\r\n", static_cast<unsigned> (c.allowRecordingSilenceEnd));
        std::printf ("\t\tthinnerMode: %u\r\n", static_cast<unsigned> (c.thinnerMode));
        std::printf ("\t\tcc_error_limit: %lu\r\n", static_cast<unsigned long> (c.cc_error_limit));
        std::printf ("\t\tpbend_error_limit: %lu\r\n", static_cast<unsigned long> (c.pbend_error_limit));
        std::printf ("\t\tccA: %u\r\n", static_cast<unsigned> (c.ccA));
        std::printf ("\t\tccB: %u\r\n", static_cast<unsigned> (c.ccB));
        std::printf ("\t\tccC: %u\r\n", static_cast<unsigned> (c.ccC));
        std::printf ("\t\tthickenerMode: %u\r\n", static_cast<unsigned> (c.thickenerMode));
        std::printf ("\t\tthickenerEmitPrd: %u\r\n", static_cast<unsigned> (c.thickenerEmitPrd));
        std::printf ("\t\tthickenerMaxDt: %u\r\n", static_cast<unsigned> (c.thickenerMaxDt));
        std::printf ("\t\tnoteStartWindow: %u\r\n\r\n\r\n", static_cast<unsigned> (c.noteStartWindow));

        // Events store the distance from the one before, so absolute ticks are a running sum:
        // deltas 0, 120 and 120 print as 0, 120 and 240.
        uint64_t time = 0;
        for (EventView e { slot->memory, 0, slot->writeIndex }; e.offset < slot->writeIndex; e = e.next())
        {
            std::printf ("MemIdx = %lu - ", static_cast<unsigned long> (e.offset));
            if (! e.valid())
            {
                // Unknown, or cut short by the end of the bytes in use: the listing cannot go on.
                std::printf ("ERROR - UNKNOWN EVT %u\r\n", static_cast<unsigned> (e.kind()));
                break;
            }

            time += e.delta();
            const auto kind = e.kind();
            if (kind == kindNote)
                std::printf ("MIDI Note at tick %lu, channel %u, note %u, duration %u, von %u, voff %u\r\n",
                             static_cast<unsigned long> (time), static_cast<unsigned> (e.channel()),
                             static_cast<unsigned> (e.note()), static_cast<unsigned> (e.duration()),
                             static_cast<unsigned> (e.onVelocity()), static_cast<unsigned> (e.offVelocity()));
            else if (kind == kindPitchBend)
                std::printf ("MIDI Pitch Bend at tick: %lu, channel: %u, PBend Val: %i\r\n",
                             static_cast<unsigned long> (time), static_cast<unsigned> (e.channel()),
                             static_cast<int> (e.value()));
            else if (isControllerKind (kind))
            {
                // The event holds only which of the three controllers it is, so the number comes
                // from the present config. Pressure has no controller number and prints 255,
                // outside MIDI's 0 to 127.
                const unsigned number = kind == kindPressure ? 255u
                                      : kind == kindControllerA ? c.ccA
                                      : kind == kindControllerB ? c.ccB : c.ccC;
                std::printf ("MIDI CC at tick: %lu, channel: %u, CC Num: %u, CC Val: %u\r\n",
                             static_cast<unsigned long> (time), static_cast<unsigned> (e.channel()), number,
                             static_cast<unsigned> (e.value()));
            }
            // A time-only event prints nothing but its offset line.
            else
                std::printf ("\r\n");
        }
        std::fflush (stdout);
    }

    // Halves go up, not away from zero as in the standard roundf: 2.5 gives 3, but -2.5 gives -2.
    float roundf (float x) noexcept
    {
        return std::floor (x + 0.5f);
    }
}
