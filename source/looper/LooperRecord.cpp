/*
 * Turns incoming MIDI messages into delta-timed events in a loop slot's memory. Messages wait in a
 * ring per loop id until a drain takes them out as one batch, which is checked for room and then
 * stored here or handed to the overdub code. A note on appends its event at once with duration 0,
 * and the matching note off later writes the duration into that event. Controller, pressure and
 * bend values go through a thinner entry: a channel's first value is stored immediately, later
 * ones wait for the flush that follows the batch. The one thinner is shared by the slots, so its
 * times belong to a single take.
 */
#include "looper/LooperRecord.h"

#include "looper/LooperEvent.h"
#include "looper/LooperOverdub.h"

#include <cmath>

namespace looper
{
    namespace
    {
        // With fewer than this many bytes free a slot refuses a batch of whatever size, see
        // looperBatchFits.
        constexpr uint32_t reservedTailBytes = 64;
        constexpr uint16_t thinnerLargestGap = 5000;
        constexpr int numThinnerGroups = 5;     // pressure, controller A, B, C, pitch bend
        constexpr int bendGroup = 4;

        // One channel's stream within a group. The straight line from lastStored to current is
        // compared with the area under the values really received, and a point is stored once the
        // two differ too much.
        struct ThinnerEntry
        {
            uint8_t channel = noChannel;
            // Grows by the elapsed ticks at each flush and stops at 65535 instead of wrapping.
            uint16_t ticksSinceStored = 0;
            uint16_t lastStored = 0;
            uint16_t current = 0;
            // Sum of value times ticks since the last stored point, used in mode 1 only; it
            // restarts at the stored value, not at 0.
            float area = 0.0f;
        };

        struct ThinnerGroup
        {
            // Four channels at a time; a fifth is refused until a note off or a reinitialisation
            // frees an entry.
            ThinnerEntry entries[thickenerChannels] {};
            float limit = 0.0f;
            uint16_t largestGap = thinnerLargestGap;
            uint8_t kind = kindPressure;
        };

        struct Thinner
        {
            ThinnerGroup groups[numThinnerGroups] {};
            uint32_t mode = 1;
            // Recording time of the previous flush, shared by the groups, so it may move on only
            // after every entry has been thinned.
            uint32_t lastThinTime = 0;
        };

        Thinner thinner;

        RecordState& recordStateOf (const LoopSlot& slot) noexcept   { return looperRecordStateOf (slot); }

        // Relies on writeIndex never exceeding capacity; the unsigned difference would wrap
        // otherwise.
        uint32_t freeBytes (const LoopSlot& slot) noexcept   { return slot.capacity - slot.writeIndex; }

        /** Time-only events that carry a gap too long for one delta; what is left fits 16 bits. */
        bool bridgeGap (LoopSlot& slot, uint64_t& gap, uint32_t eventBytes) noexcept
        {
            // Rounds up, so that the rest fits one delta: a gap of 65536 takes one bridge and
            // leaves 1, a gap of 131070 takes one and leaves 65535.
            const uint64_t bridges = gap <= 0xFFFF ? 0 : (gap - 0xFFFF + 0xFFFE) / 0xFFFF;
            // Bridges and event are checked together before anything is written, so a refusal
            // leaves the memory as it was.
            if (bridges * 3 + eventBytes > freeBytes (slot))
                return false;
            for (uint64_t i = 0; i < bridges; ++i)
            {
                EventWriter::header (slot.memory + slot.writeIndex, kindTimeOnly, 0, 0xFFFF);
                slot.writeIndex += 3;
            }
            gap -= bridges * 0xFFFF;
            return true;
        }

        /** Appends an event of `bytes` bytes at recording time r, its delta from the last event;
            nullptr when it does not fit. */
        uint8_t* appendEvent (LoopSlot& slot, uint32_t r, uint8_t kind, uint8_t channel, uint32_t bytes) noexcept
        {
            auto& rec = recordStateOf (slot);
            // A time before the last event gives a delta of 0, as deltas cannot be negative.
            uint64_t gap = r >= rec.lastEventTime ? r - rec.lastEventTime : 0;
            // The event's own size is tested first; bridgeGap may then advance writeIndex, which
            // is why the write address is taken only afterwards.
            if (bytes > freeBytes (slot) || ! bridgeGap (slot, gap, bytes))
                return nullptr;

            auto* at = slot.memory + slot.writeIndex;
            EventWriter::header (at, kind, channel, static_cast<uint16_t> (gap));
            slot.writeIndex += bytes;
            rec.lastEventTime = r;
            return at;
        }

        // Writes the entry's current value as an event and restarts its error measurement from
        // there. A bend takes 6 bytes because its value needs 16 bits, the other kinds take 4.
        void storePoint (LoopSlot& slot, const ThinnerGroup& group, ThinnerEntry& entry, uint32_t r) noexcept
        {
            entry.lastStored = entry.current;
            entry.ticksSinceStored = 0;
            if (thinner.mode == 1)
                entry.area = static_cast<float> (entry.current);

            const bool bend = group.kind == kindPitchBend;
            if (auto* at = appendEvent (slot, r, group.kind, entry.channel, bend ? 6u : 4u))
            {
                if (bend)
                {
                    // The 16-bit value sits at offset 4, so the byte between it and the three-byte
                    // header is filled with 0.
                    at[3] = 0;
                    EventWriter::u16 (at + 4, entry.current);
                }
                else
                {
                    at[3] = static_cast<uint8_t> (entry.current);
                }
            }
            // A point that does not fit is dropped; the next delta still counts from r.
            recordStateOf (slot).lastEventTime = r;
        }

        // Brings one entry up to time r and stores a point if its mode asks for one. It needs r to
        // be no earlier than lastThinTime, which looperThinnerFlush ensures.
        void thin (LoopSlot& slot, const ThinnerGroup& group, ThinnerEntry& entry, uint32_t r) noexcept
        {
            const uint32_t elapsed = r - thinner.lastThinTime;
            const uint32_t ticks = entry.ticksSinceStored + elapsed;
            entry.ticksSinceStored = static_cast<uint16_t> (ticks > 0xFFFF ? 0xFFFF : ticks);
            const bool changed = entry.current != entry.lastStored;

            bool store = false;
            if (thinner.mode == 2)
            {
                store = changed;
            }
            else if (thinner.mode == 1)
            {
                entry.area += static_cast<float> (elapsed) * static_cast<float> (entry.current);
                const float mean = (static_cast<float> (entry.current) + static_cast<float> (entry.lastStored)) / 2.0f;
                // Trapezoid under the line against the accumulated area. With 64 stored, then 100
                // held and a flush on each tick, after n ticks this is |82n - (64 + 100n)| = 18n +
                // 64; a limit of 1000 is first passed at n = 53.
                const float error = std::fabs (mean * static_cast<float> (entry.ticksSinceStored) - entry.area);
                const bool longGap = entry.ticksSinceStored > group.largestGap;

                // A bend needs a changed value in either case. The other kinds may store an
                // unchanged one: a value that rose and came back equals lastStored, yet its area
                // shows that the line misses the excursion.
                if (group.kind == kindPitchBend)
                    store = changed && (error > group.limit || longGap);
                else
                    store = error > group.limit || (longGap && changed);
            }

            if (store)
                storePoint (slot, group, entry, r);
        }

        /** The group entry of the channel, or a free one taking it (`isNew`); nullptr when none. */
        ThinnerEntry* thinnerEntry (ThinnerGroup& group, uint8_t channel, bool& isNew) noexcept
        {
            isNew = false;
            for (auto& entry : group.entries)
                if (entry.channel == channel)
                    return &entry;
            // Searched only after the whole group has been checked for the channel, so a channel
            // never holds two entries in a group.
            for (auto& entry : group.entries)
                if (entry.channel == noChannel)
                {
                    entry = ThinnerEntry {};
                    entry.channel = channel;
                    isNew = true;
                    return &entry;
                }
            return nullptr;
        }

        // Notes the newest value for the flush to judge; several values in one batch therefore
        // leave just the last to be thinned. Only a forced value or a channel's first one is
        // written here. False means that the group has no entry left for the channel.
        bool recordControl (LoopSlot& slot, int groupIndex, uint8_t channel, uint16_t value, uint32_t r, bool force) noexcept
        {
            if (thinner.mode == 0)
                return true;    // accepted, never stored

            auto& group = thinner.groups[groupIndex];
            bool isNew = false;
            auto* entry = thinnerEntry (group, channel, isNew);
            if (entry == nullptr)
                return false;

            entry->current = value;
            if (force || isNew)
                storePoint (slot, group, *entry, r);
            return true;
        }

        // Frees the channel's entries in all groups, so its next controller, pressure or bend
        // value counts as new and is stored at once.
        void clearThinnerChannel (uint8_t channel) noexcept
        {
            for (auto& group : thinner.groups)
                for (auto& entry : group.entries)
                    if (entry.channel == channel)
                        entry = ThinnerEntry {};
        }

        // Closes an open note by writing duration and release velocity into its existing event; no
        // memory is appended. False when no such note is open.
        bool recordNoteOff (LoopSlot& slot, uint32_t r, uint8_t channel, uint8_t note, uint8_t velocity) noexcept
        {
            auto& rec = recordStateOf (slot);
            OpenNote* open = nullptr;
            for (auto& candidate : rec.openNotes)
                if (candidate.note == note && candidate.channel == channel)
                    open = &candidate;
            if (open == nullptr)
                return false;

            // In a loop of 7680 ticks, a note begun at 7000 and released at 100 lasts 7680 - 7000
            // + 100 = 780 ticks; released at 0 it gets 679 instead of 680. With a loop length of 0
            // a release before the start gives 0.
            const uint64_t length = loopLength (slot);
            uint64_t duration = 0;
            if (r >= open->start)
                duration = r - open->start;
            else if (length != 0)
            {
                // Held over the loop end: a note released exactly at 0 ends one tick before the end.
                duration = length - open->start + r;
                if (open->start + duration == length)
                    duration -= 1;
            }
            // The event has 16 bits for the duration, so longer notes are cut to 65535 ticks.
            if (duration > 0xFFFF)
                duration = 0xFFFF;

            // A note carried over a pass end has its event in the record slot's memory, at the
            // offset of that slot's open note of the same index.
            LoopSlot* target = &slot;
            auto offset = open->memoryOffset;
            // The index into openNotes links the two slots' records, so an adopted note has to
            // keep the same index in both. The search is skipped when no record slot is set or
            // when it is this very slot.
            OpenNote* carrier = nullptr;
            if (open->adopted != 0 && offset == noMemoryOffset && state().recordSlot >= 0
                && &state().slots[state().recordSlot] != &slot)
            {
                target = &state().slots[state().recordSlot];
                carrier = &looperRecordStateOf (*target).openNotes[open - rec.openNotes];
                offset = carrier->memoryOffset;
            }
            // noMemoryOffset lies beyond the 4096 bytes of event memory, so it can't be a real
            // offset. The second test keeps the write inside events already stored; if it fails
            // the note is still closed.
            if (offset != noMemoryOffset && offset + 8 <= target->writeIndex)
            {
                EventWriter::u16 (target->memory + offset + 6, static_cast<uint16_t> (duration));
                target->memory[offset + 5] = velocity;
            }

            if (carrier != nullptr)
                *carrier = OpenNote {};
            *open = OpenNote {};
            // Must come after the note was found, so that a stray note off leaves the thinner
            // alone.
            clearThinnerChannel (channel);
            return true;
        }

        // Appends a note event and remembers it as open until its note off. At most four notes are
        // open at once; a further one first ends an older one at time r.
        bool recordNoteOn (LoopSlot& slot, uint32_t r, uint8_t channel, uint8_t note, uint8_t velocity) noexcept
        {
            auto& rec = recordStateOf (slot);
            OpenNote* open = nullptr;
            for (auto& candidate : rec.openNotes)
                if (candidate.note == noNote)
                {
                    open = &candidate;
                    break;
                }

            if (open == nullptr)
            {
                // Four notes open: end the one that began longest before r.
                int pick = 0;
                uint32_t best = rec.openNotes[0].start;
                for (int i = 1; i < numHeldNotes; ++i)
                {
                    const auto start = rec.openNotes[i].start;
                    // A start later than r belongs to a note held over the loop end. With starts
                    // 7000, 7200, 50 and 80 and r = 100, the choice stays on 7000, since 50 is
                    // smaller but lies after the wrap.
                    if (start < best && (best < r || start > r))
                    {
                        pick = i;
                        best = start;
                    }
                }

                // A copy, because recordNoteOff resets the entry while its start and channel are
                // still needed below.
                const auto picked = rec.openNotes[pick];
                recordNoteOff (slot, r, picked.channel, picked.note, 0);
                // Notes that playback is holding from the same tick and channel end together with
                // the picked one; the call changes nothing where no such note is open.
                for (const auto& held : slot.held)
                    if (held.active != 0 && held.startTick == picked.start && held.channel == picked.channel)
                        recordNoteOff (slot, r, held.channel, held.note, 0);
                open = &rec.openNotes[pick];
            }

            // The open entry is filled in only after this succeeds, so an event that does not fit
            // claims no entry.
            auto* at = appendEvent (slot, r, kindNote, channel, 8);
            if (at == nullptr)
                return false;

            at[3] = note;
            at[4] = velocity;
            // Release velocity and duration stay 0 until recordNoteOff fills them in.
            at[5] = 0;
            EventWriter::u16 (at + 6, 0);

            slot.lastNoteOnTime = r;
            open->note = note;
            open->channel = channel;
            open->start = r;
            // Kept as an offset for recordNoteOff, which writes at offset + 5 and + 6.
            open->memoryOffset = static_cast<uint32_t> (at - slot.memory);
            open->adopted = 0;
            return true;
        }
    }

    // Puts the message into the ring without looking at its content. A full queue refuses the new
    // message and keeps the older ones.
    bool looperQueueInput (uint32_t loopId, const uint8_t* message) noexcept
    {
        if (loopId >= numLoopIds || message == nullptr)
            return false;

        auto& queue = state().loops[loopId].input;
        if (queue.full != 0)
            return false;

        for (int i = 0; i < 3; ++i)
            queue.messages[queue.writeIndex][i] = message[i];
        queue.writeIndex = static_cast<uint8_t> ((queue.writeIndex + 1) % inputQueueMessages);
        // Equal indices occur both when the ring is empty and when it is full; this flag tells
        // them apart and lets all 64 places be used.
        queue.full = queue.writeIndex == queue.readIndex ? 1 : 0;
        return true;
    }

    // Only flips the flag: memory, write position and open notes stay as they are.
    bool looperSetRecording (uint32_t loopId, bool on) noexcept
    {
        auto* slot = findSlot (loopId);
        if (slot == nullptr || slot->playing != 0 || slot->overdub != 0)
            return false;

        slot->recording = on ? 1 : 0;
        return true;
    }

    // Empties the queue before recording is attempted, so messages of a refused batch are gone and
    // not tried again.
    void looperDrainInput (uint32_t loopId, uint32_t time) noexcept
    {
        if (loopId >= numLoopIds)
            return;

        auto& queue = state().loops[loopId].input;
        // As large as the ring, so one drain cannot overrun it.
        uint8_t batch[inputQueueMessages][3];
        uint32_t count = 0;
        while (queue.full != 0 || queue.readIndex != queue.writeIndex)
        {
            for (int i = 0; i < 3; ++i)
                batch[count][i] = queue.messages[queue.readIndex][i];
            ++count;
            queue.readIndex = static_cast<uint8_t> ((queue.readIndex + 1) % inputQueueMessages);
            // Cleared after the first read; from then on the loop ends when the indices meet.
            queue.full = 0;
        }

        // An overdub takes every step, input or not: input held back at position 0 is stored then.
        const auto* slot = findSlot (loopId);
        if (count > 0 || (slot != nullptr && slot->overdub != 0))
            looperRecordInput (loopId, time, batch, count);
    }

    // Counts by status alone, before thinning. A note on of velocity 0 counts 8 although it
    // appends nothing, a note off counts 0, and time-only bridges are not included, so appendEvent
    // checks the room again.
    uint32_t looperBatchBytes (const uint8_t (*messages)[3], uint32_t count) noexcept
    {
        uint32_t bytes = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            switch (messages[i][0] & 0xF0)
            {
                case 0x90: bytes += 8; break;
                case 0xB0:
                case 0xD0: bytes += 4; break;
                case 0xE0: bytes += 6; break;
                default: break;
            }
        }
        return bytes;
    }

    uint32_t looperRecordInput (uint32_t loopId, uint32_t time, const uint8_t (*messages)[3], uint32_t count) noexcept
    {
        auto* slot = findSlot (loopId);
        if (slot == nullptr || messages == nullptr)
            return 0;

        const auto needed = looperBatchBytes (messages, count);
        auto& s = state();
        if (slot->overdub != 0 && slot->recording == 0)
        {
            // Overdub input goes into the spare slot: that is the memory that must have room.
            if (s.recordingActive == 0 || &s.slots[s.recordSlot] != slot || ! looperBatchFits (s.slots[s.spareSlot], needed))
                return 0;
            return looperOverdubInput (*slot, time, messages, count);
        }

        // The check covers the batch as a whole, so a lack of room here refuses it before any
        // message is stored.
        if (slot->recording == 0 || ! looperBatchFits (*slot, needed))
            return 0;

        uint32_t stored = 0;
        // Counts accepted messages, not events: a controller value that the thinner merely noted
        // counts too.
        for (uint32_t i = 0; i < count; ++i)
            stored += looperRecordEvent (*slot, time, messages[i], false) ? 1 : 0;

        // Runs after the loop because the first stored event may just have set recordStartTime,
        // and because thinning should see the batch's last values.
        looperThinnerFlush (*slot, time - slot->recordStartTime);
        return stored;
    }

    // Converts the time to one relative to the take and sends the message to the note or
    // controller path. While nothing is stored yet, the call also sets up the take's time base.
    bool looperRecordEvent (LoopSlot& slot, uint32_t time, const uint8_t* message, bool force) noexcept
    {
        const uint8_t status = message[0] & 0xF0;
        const uint8_t channel = message[0] & 0x0F;

        if (slot.writeIndex == 0)
        {
            // A loop cannot begin with a global controller: it has no note to belong to.
            if (status == 0xB0 && channel == 0)
                return false;
            // The take's first controller value must be written even if its channel already has a
            // thinner entry.
            force = true;
            // With no song length and silence at the start not allowed, a first event at time 960
            // becomes r = 0; otherwise r stays 960 and the silence is kept as that event's delta.
            slot.recordStartTime = (songLength() == 0 && slot.config.allowRecordingSilenceStart == 0) ? time : 0;
            recordStateOf (slot).lastEventTime = 0;
        }

        const uint32_t r = time - slot.recordStartTime;
        const auto& config = slot.config;

        switch (status)
        {
            case 0x90:
                if (message[2] != 0)
                {
                    if (! recordNoteOn (slot, r, channel, message[1] & 0x7F, message[2] & 0x7F))
                        return false;
                    // Holds the caller's time, unlike the RecordState field of the same name,
                    // which counts from recordStartTime. Controller events leave it alone.
                    slot.lastEventTime = time;
                    return true;
                }
                [[fallthrough]];    // a note on of velocity 0 is a note off
            case 0x80:
                if (! recordNoteOff (slot, r, channel, message[1] & 0x7F, status == 0x80 ? (message[2] & 0x7F) : 0))
                    return false;
                slot.lastEventTime = time;
                return true;

            case 0xB0:
            {
                const uint8_t number = message[1];
                // Groups 1 to 3 follow the order A, B, C; if two share a number, the earlier one
                // gets the value.
                const int group = number == config.ccA ? 1 : number == config.ccB ? 2 : number == config.ccC ? 3 : -1;
                if (group < 0)
                    return false;
                return recordControl (slot, group, channel, message[2] & 0x7F, r, force);
            }

            case 0xD0:
                return recordControl (slot, 0, channel, message[1] & 0x7F, r, force);

            case 0xE0:
                // Joins two 7-bit halves, high part in the last byte: 64 and 0 give 8192, the
                // centre position.
                return recordControl (slot, bendGroup, channel,
                                      static_cast<uint16_t> ((message[2] & 0x7F) * 128 + (message[1] & 0x7F)), r, force);

            default:
                return false;
        }
    }

    // Also forgets the pending values and sets the flush time to 0. Pressure shares the controller
    // limit.
    void looperThinnerInit (float controllerLimit, float bendLimit, uint32_t mode) noexcept
    {
        // The order must match the group indices that looperRecordEvent passes: 0 pressure, 1 to 3
        // controllers, 4 bend.
        static constexpr uint8_t kinds[numThinnerGroups] { kindPressure, kindControllerA, kindControllerB,
                                                           kindControllerC, kindPitchBend };
        for (int g = 0; g < numThinnerGroups; ++g)
        {
            auto& group = thinner.groups[g];
            for (auto& entry : group.entries)
                entry = ThinnerEntry {};
            group.limit = g == bendGroup ? bendLimit : controllerLimit;
            group.largestGap = thinnerLargestGap;
            group.kind = kinds[g];
        }
        thinner.mode = mode;
        thinner.lastThinTime = 0;
    }

    // Gives every entry in use the ticks since the last flush and lets it decide on a point. All
    // of them see the same elapsed time.
    void looperThinnerFlush (LoopSlot& slot, uint32_t r) noexcept
    {
        // Time running backwards would make the unsigned elapsed time huge, so the thinner starts
        // again from 0 with its limits and mode kept.
        if (r < thinner.lastThinTime)   // a new take
            looperThinnerInit (thinner.groups[0].limit, thinner.groups[bendGroup].limit, thinner.mode);

        for (auto& group : thinner.groups)
            for (auto& entry : group.entries)
                if (entry.channel != noChannel)
                    thin (slot, group, entry, r);

        thinner.lastThinTime = r;
    }

    // Finds the record by the slot's index in the state's table, so the reference must be to a
    // slot in that table, not to a copy.
    RecordState& looperRecordStateOf (const LoopSlot& slot) noexcept
    {
        return state().record[&slot - state().slots];
    }

    // At writeIndex 4032 eight note ons (64 bytes) fit and nine do not; at 4033 even an empty
    // batch is refused. The first test also keeps the second subtraction from wrapping.
    bool looperBatchFits (const LoopSlot& slot, uint32_t batchBytes) noexcept
    {
        return slot.writeIndex <= slot.capacity - reservedTailBytes && batchBytes <= slot.capacity - slot.writeIndex;
    }

    // Drops open notes without writing their durations; the event memory is not touched.
    void looperResetRecordState() noexcept
    {
        for (auto& rec : state().record)
            rec = RecordState {};
    }
}
