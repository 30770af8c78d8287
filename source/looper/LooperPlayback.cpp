/*
 * Plays a loop slot back as MIDI messages, one step per call. looperPlay folds the position into
 * the loop, rewinds and seeks when the position has gone back, sends what a seek left waiting,
 * releases ended notes and then plays the events now due. Events go out either straight from loop
 * memory or, when quantised, through per-channel lanes that are filled ahead of time and then
 * drained. Both paths share the voice table, which remembers the note off each note on still
 * needs, and the read position with its tick. When the writer has no room, an event stays where it
 * is and is tried again at the next step.
 */
#include "looper/LooperPlayback.h"

#include "looper/Looper.h"
#include "looper/LooperEvent.h"

#include <cmath>
#include <cstring>

namespace looper
{
    namespace
    {
        // The result tells the caller how to go on. With noRoom nothing has changed, so the event
        // must stay unread and be tried again; written and silent both mean the event is used up.
        enum class Played { written, silent, noRoom };

        // Added to the grid line in mode 2, indexed by grid step modulo 16: odd steps come 15
        // ticks late, even steps stay on the line.
        constexpr uint8_t swingTicks[16] { 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15 };

        EventView eventAt (const LoopSlot& slot, uint32_t offset) noexcept
        {
            return { slot.memory, offset, slot.writeIndex };
        }

        /** A note may not last a whole loop: it would end where it began and never be released. */
        uint16_t cappedDuration (uint16_t duration, uint64_t loopLength) noexcept
        {
            // With a loop of 1920 a duration of 1920 becomes 1919. The cast cannot truncate,
            // because the branch is taken only when the length is no greater than a 16-bit
            // duration. A length of 0 leaves the duration as it is.
            if (loopLength != 0 && duration >= loopLength)
                return static_cast<uint16_t> (loopLength - 1);
            return duration;
        }

        bool noteSoundsOn (const LoopSlot& slot, uint8_t channel) noexcept
        {
            for (const auto& held : slot.held)
                if (held.active != 0 && held.channel == channel)
                    return true;
            return false;
        }

        /** Whether a note on the channel comes among the events after e that have delta 0; with
            `includeFirstTimed`, also the first one after them with a non-zero delta. */
        bool noteFollows (const EventView& e, uint8_t channel, bool includeFirstTimed) noexcept
        {
            for (auto n = e.next(); n.valid(); n = n.next())
            {
                // Event e itself is not looked at. Without includeFirstTimed, the first event at a
                // later time ends the search before its kind is tested.
                if (n.delta() != 0 && ! includeFirstTimed)
                    return false;
                if (n.kind() == kindNote && n.channel() == channel)
                    return true;
                // The first timed event has been tested by now, and events that share its time are
                // not. With deltas 0, 10, 0 after e, the first two are examined and the third is
                // not.
                if (n.delta() != 0)
                    return false;
            }
            return false;
        }

        // These indices must match the order of the kinds table in looperThickenerEmit, or a ramp
        // set for one controller would be sent as another. The default case stands for pitch bend.
        int thickenerTrackOf (uint8_t kind) noexcept
        {
            switch (kind)
            {
                case kindControllerA: return 0;
                case kindControllerB: return 1;
                case kindControllerC: return 2;
                case kindPressure:    return 3;
                default:              return 4;
            }
        }

        void putController (MessageWriter& out, const LooperConfig& config, uint8_t kind, uint8_t channel,
                            uint16_t value) noexcept
        {
            switch (kind)
            {
                case kindPressure:    out.put (static_cast<uint8_t> (0xD0 | channel), static_cast<uint8_t> (value & 0x7F), 0); break;
                // A bend is 14 bits wide and goes out low seven bits first: 8192 becomes 0x00,
                // 0x40.
                case kindPitchBend:   out.put (static_cast<uint8_t> (0xE0 | channel), static_cast<uint8_t> (value & 0x7F),
                                               static_cast<uint8_t> ((value >> 7) & 0x7F)); break;
                case kindControllerA: out.put (static_cast<uint8_t> (0xB0 | channel), config.ccA, static_cast<uint8_t> (value & 0x7F)); break;
                case kindControllerB: out.put (static_cast<uint8_t> (0xB0 | channel), config.ccB, static_cast<uint8_t> (value & 0x7F)); break;
                default:              out.put (static_cast<uint8_t> (0xB0 | channel), config.ccC, static_cast<uint8_t> (value & 0x7F)); break;
            }
        }

        void fillHeld (LoopSlot& slot, HeldNote& held, const EventView& e, uint32_t start) noexcept
        {
            // The offset identifies the event in loop memory; looperSeek compares it to tell
            // whether a note is already held.
            held.memoryOffset = e.offset;
            held.startTick = start;
            held.duration = cappedDuration (e.duration(), loopLength (slot));
            held.releaseVelocity = e.offVelocity() & 0x7F;
            held.active = 1;
            held.adopted = 0;
            held.channel = e.channel();
            // The masked number is kept here and used for both the note on and the later note off,
            // so the two match.
            held.note = e.note() & 0x7F;
        }

        /** The voice a new note takes: a free one, else the oldest (first of equals); `group`
            receives the voices that share its start and channel, which the note releases. */
        int chooseVoice (const LoopSlot& slot, bool (&group)[numHeldNotes], uint32_t& groupSize) noexcept
        {
            groupSize = 0;
            for (auto& member : group)
                member = false;
            // A free voice ends the search with an empty group, so the note has nothing to
            // release.
            for (int i = 0; i < numHeldNotes; ++i)
                if (slot.held[i].active == 0)
                    return i;

            int oldest = 0;
            for (int i = 1; i < numHeldNotes; ++i)
                if (slot.held[i].startTick < slot.held[oldest].startTick)
                    oldest = i;

            for (int i = 0; i < numHeldNotes; ++i)
            {
                const auto& h = slot.held[i];
                // The oldest voice matches itself, so a full table gives a group of at least one.
                // If three notes of one channel began together as the oldest, all three are
                // released, not just the voice that is reused.
                group[i] = h.startTick == slot.held[oldest].startTick && h.channel == slot.held[oldest].channel;
                groupSize += group[i] ? 1 : 0;
            }
            return oldest;
        }

        Played playNote (LoopSlot& slot, const EventView& e, uint32_t start, MessageWriter& out) noexcept
        {
            bool group[numHeldNotes];
            uint32_t released = 0;
            const int voice = chooseVoice (slot, group, released);

            // Room is needed for each note off and the note on together. Checking before any
            // change means the exchange happens whole or not at all, and a refused note can simply
            // be retried.
            if (! out.hasRoom (released + 1))
                return Played::noRoom;

            for (int i = 0; i < numHeldNotes; ++i)
            {
                if (! group[i])
                    continue;
                auto& h = slot.held[i];
                // The note offs must go out before fillHeld overwrites the chosen voice, since its
                // channel and note number are needed here.
                out.put (static_cast<uint8_t> (0x80 | h.channel), h.note, h.releaseVelocity);
                h.active = 0;
            }

            fillHeld (slot, slot.held[voice], e, start);
            out.put (static_cast<uint8_t> (0x90 | e.channel()), slot.held[voice].note, e.onVelocity() & 0x7F);
            return Played::written;
        }

        /** Sets the ramp of e's channel towards the next point of the same kind and channel. */
        void setRamp (LoopSlot& slot, const EventView& e, uint32_t position, uint32_t searchFrom) noexcept
        {
            const auto kind = e.kind();
            const auto channel = e.channel();
            auto& track = slot.thickener[thickenerTrackOf (kind)];

            ThickenerTrack::Ramp* ramp = nullptr;
            for (auto& r : track.ramps)
                if (r.channel == channel)
                    ramp = &r;
            // A channel without a ramp claims the first free one. When all are taken the function
            // gives up, and the controller still sounds but is not interpolated.
            if (ramp == nullptr)
                for (auto& r : track.ramps)
                    if (r.channel == noChannel)
                    {
                        ramp = &r;
                        ramp->channel = channel;
                        break;
                    }
            if (ramp == nullptr)
                return;

            ramp->startTick = position;
            ramp->current = static_cast<float> (e.value());

            // Limits how far ahead the next point may lie, with the horizon itself excluded: from
            // position 100 with thickenerMaxDt 48, a point at 147 is used and one at 148 is not.
            const uint64_t horizon = static_cast<uint64_t> (position) + slot.thickenerMaxDt;
            uint64_t time = position;
            bool found = false;
            EventView n = eventAt (slot, searchFrom);
            for (; n.valid(); n = n.next())
            {
                time += n.delta();
                if (time >= horizon)
                    break;
                if (n.kind() == kind && n.channel() == channel)
                {
                    found = true;
                    break;
                }
            }

            // A point that a new note follows belongs to that note, not to this ramp.
            if (found && time != position && noteFollows (n, channel, true))
                found = false;

            if (found)
            {
                // A point at this very position gives 0, which leaves the ramp idle just as if no
                // point had been found.
                ramp->remaining = static_cast<uint16_t> (time - position);
                ramp->target = n.value();
            }
            else
            {
                // A remaining of 0 marks the ramp as idle, and looperThickenerEmit skips it.
                ramp->remaining = 0;
                ramp->target = e.value();
            }
        }

        Played playController (LoopSlot& slot, const EventView& e, uint32_t position, uint32_t searchFrom,
                               MessageWriter& out) noexcept
        {
            const auto channel = e.channel();
            // Channel 0 passes unconditionally. Another channel needs a sounding note, or a note
            // among the events at the same time, so that a controller placed just before its note
            // still gets through.
            const bool passes = channel == 0 || noteSoundsOn (slot, channel) || noteFollows (e, channel, false);

            // Returns before the ramp is touched, so a retry at the next step starts from
            // unchanged state.
            if (passes && ! out.hasRoom())
                return Played::noRoom;

            if (passes)
                putController (out, slot.config, e.kind(), channel, e.value());

            // The ramp is set even when the controller was silent, so its value is already moving
            // if a note starts on the channel before the next point.
            if (slot.thickenerMode == 1)
                setRamp (slot, e, position, searchFrom);

            return passes ? Played::written : Played::silent;
        }

        void releaseEnded (LoopSlot& slot, uint32_t position, MessageWriter& out) noexcept
        {
            const uint64_t length = loopLength (slot);
            for (auto& h : slot.held)
            {
                if (h.active == 0)
                    continue;

                // Example with a loop of 1920: a note from 1900 lasting 40 ends at 1940. At
                // position 1910 that end is not reached; after the wrap, at position 5, it becomes
                // 1940 % 1920 = 20, and the note is released at 20.
                uint64_t end = static_cast<uint64_t> (h.startTick) + h.duration;
                // A note that runs to or past the loop end, begun before the wrap, ends in this pass.
                if (length != 0 && end >= length && position < h.startTick)
                    end %= length;

                // Testing for at or past the end also catches notes whose end tick was skipped.
                // Without room the voice stays active and is tried again at the next step.
                if (position >= end && out.hasRoom())
                {
                    out.put (static_cast<uint8_t> (0x80 | h.channel), h.note, h.releaseVelocity);
                    h.active = 0;
                }
            }
        }

        void playPlain (LoopSlot& slot, uint32_t position, MessageWriter& out) noexcept
        {
            while (slot.readPos < slot.writeIndex)
            {
                const auto e = eventAt (slot, slot.readPos);
                if (! e.valid())
                    return;

                // tickAtRead is the time of the last event used up, and readPos points at the one
                // after it, so the two must move together. The note starts at its due time rather
                // than at position, which keeps its length right when the step comes late.
                const uint64_t due = static_cast<uint64_t> (slot.tickAtRead) + e.delta();
                if (due > position)
                    return;

                // Events that are neither notes nor controllers keep this value and are stepped
                // over.
                Played played = Played::written;
                if (e.kind() == kindNote)
                    played = playNote (slot, e, static_cast<uint32_t> (due), out);
                else if (isControllerKind (e.kind()))
                    played = playController (slot, e, position, e.offset + e.size(), out);

                if (played == Played::noRoom)
                    return;

                slot.tickAtRead = static_cast<uint32_t> (due);
                slot.readPos += e.size();

                // A silent controller ends the step. Whatever follows it, even if already due, is
                // taken at the next call.
                if (played == Played::silent)
                    return;
            }
        }

        uint32_t laneCount (const QuantiseLane& lane) noexcept
        {
            // Equal read and write indices mean either empty or full, and the flag tells which.
            // Otherwise the modulo handles the wrap: in a ring of 8, read 6 and write 1 give 3
            // entries.
            if (lane.full != 0)
                return laneEntries;
            return static_cast<uint32_t> ((lane.writeIndex + laneEntries - lane.readIndex) % laneEntries);
        }

        QuantiseLane* laneFor (LoopSlot& slot, uint8_t channel) noexcept
        {
            for (auto& lane : slot.lanes)
                if (lane.channel == channel)
                    return &lane;
            for (auto& lane : slot.lanes)
                if (lane.channel == noChannel)
                {
                    lane.channel = channel;
                    return &lane;
                }
            return nullptr;    // a sixth channel: its events are stepped over
        }

        void emptyLane (QuantiseLane& lane) noexcept
        {
            // The lane keeps its channel and timeOffset; looperClearLanes is what resets the whole
            // lane.
            for (auto& entry : lane.entries)
                entry = QuantiseLane::Entry {};
            lane.readIndex = lane.writeIndex = lane.full = 0;
        }

        /** A note queued at q cancels a queued note of the same number at q, and the entries of
            that lane at the same time before it. */
        void cancelDoubledNote (LoopSlot& slot, uint8_t noteNumber, uint32_t q) noexcept
        {
            // Every lane is searched, so the doubled note is matched by number whatever its
            // channel. This runs before the new note is queued, which keeps the note from
            // cancelling itself.
            for (auto& lane : slot.lanes)
            {
                const auto count = laneCount (lane);
                for (uint32_t k = 0; k < count; ++k)
                {
                    auto& entry = lane.entries[(lane.readIndex + k) % laneEntries];
                    if (entry.time > q)
                        break;
                    if (entry.time != q)
                        continue;

                    const auto queued = eventAt (slot, entry.event);
                    if (queued.valid() && queued.kind() == kindNote && queued.note() == noteNumber)
                    {
                        // Entries queued earlier at the same tick, such as a bend meant for the
                        // doubled note, are cancelled with it. They stay in the ring, so its
                        // indices hold, and emitFromLanes drops them without output.
                        for (uint32_t j = 0; j <= k; ++j)
                        {
                            auto& earlier = lane.entries[(lane.readIndex + j) % laneEntries];
                            if (earlier.time == q)
                                earlier.cancelled = 1;
                        }
                    }
                }
            }
        }

        void queueEntry (QuantiseLane& lane, uint32_t eventOffset, uint32_t time) noexcept
        {
            // The caller must have checked that the lane is not full, or this would overwrite the
            // oldest entry.
            lane.entries[lane.writeIndex] = { time, eventOffset, 0 };
            lane.writeIndex = static_cast<uint8_t> ((lane.writeIndex + 1) % laneEntries);
            if (lane.writeIndex == lane.readIndex)
                lane.full = 1;
        }

        void prefetch (LoopSlot& slot, uint32_t position) noexcept
        {
            const uint32_t grid = slot.config.quantStartSnapTicks;
            const uint32_t mode = slot.config.quantMode;
            const uint64_t length = loopLength (slot);
            // Reads half a grid ahead, because snapping can move an event to an earlier tick. With
            // a grid of 120, an event at 150 snaps to 119; at position 119 the look-ahead reaches
            // 179, so the event is already queued.
            const uint64_t look = static_cast<uint64_t> (position) + grid / 2;
            // Past the loop end the limit counts from the start of the next pass: length 1920,
            // position 1900 and grid 120 give 1960, thus 40.
            const uint64_t limit = look <= length ? look : look - length;

            // Once this pass is read to its end, reading starts over from 0 for the next one. The
            // flag lets this happen once, until rewind clears it.
            if (slot.prefetchWrapped == 0 && look > length)
            {
                slot.prefetchWrapped = 1;
                if (slot.readPos >= slot.writeIndex)
                    slot.readPos = slot.tickAtRead = slot.prefetchTick = 0;
            }

            while (slot.readPos < slot.writeIndex)
            {
                const auto e = eventAt (slot, slot.readPos);
                if (! e.valid())
                    return;

                // The time builds on prefetchTick, which advances together with readPos at the end
                // of the loop. An event put off by a full lane therefore gets the same time on the
                // retry, although tickAtRead has already moved.
                const uint64_t time = static_cast<uint64_t> (slot.prefetchTick) + e.delta();
                if (time >= limit)
                    return;
                slot.tickAtRead = static_cast<uint32_t> (time);

                const auto kind = e.kind();
                if (kind == kindNote || isControllerKind (kind))
                {
                    if (auto* lane = laneFor (slot, e.channel()))
                    {
                        if (lane->full != 0)
                            return;    // taken again once the lane drains

                        // A controller with a note of its channel close behind it is snapped like
                        // a note, so the setting does not arrive after the note it belongs to.
                        const bool likeNote = kind == kindNote || noteFollows (e, e.channel(), true);
                        if (likeNote)
                        {
                            const auto q = looperQuantiseTick (grid, mode, static_cast<uint32_t> (time));
                            if (kind == kindNote)
                                cancelDoubledNote (slot, e.note(), q);
                            queueEntry (*lane, e.offset, q);
                            // Remembers how far the snap moved the event. With a grid of 120 in
                            // mode 1, a note at 130 goes to 119 and leaves an offset of 11; a
                            // later controller at 140 is then queued at 129. Events sharing a time
                            // normally keep the offset of the first.
                            if (e.delta() != 0 || (q == 0 && position == 0))
                                lane->timeOffset = static_cast<int32_t> (time - q);
                        }
                        else
                        {
                            // A controller moves with its channel's last note; never before 0.
                            const auto shifted = static_cast<int64_t> (time) - lane->timeOffset;
                            queueEntry (*lane, e.offset, shifted > 0 ? static_cast<uint32_t> (shifted) : 0u);
                        }
                    }
                }

                slot.prefetchTick = static_cast<uint32_t> (time);
                slot.readPos += e.size();
            }
        }

        void emitFromLanes (LoopSlot& slot, uint32_t position, MessageWriter& out) noexcept
        {
            const uint32_t grid = slot.config.quantStartSnapTicks;
            // Entries more than one grid old are not played. This also holds back what was read
            // early for the next pass: at position 1900 with a grid of 120 the window opens at
            // 1780, so an entry at 0 waits.
            const uint32_t earliest = position >= grid ? position - grid : 0;
            bool cancelledMet = false;

            for (auto& lane : slot.lanes)
            {
                while (! lane.isEmpty())
                {
                    auto& entry = lane.entries[lane.readIndex];
                    if (entry.time > position || entry.time < earliest)
                        break;

                    Played played = Played::silent;
                    // The flag holds for the rest of the call, in the lanes that follow too: once
                    // a cancelled entry was met, silent entries no longer stop a lane from
                    // draining.
                    if (entry.cancelled != 0)
                        cancelledMet = true;
                    else
                    {
                        const auto e = eventAt (slot, entry.event);
                        // The voice starts at position, not at the recorded time, so the duration
                        // counts from the tick at which the note is heard.
                        if (e.valid() && e.kind() == kindNote)
                            played = playNote (slot, e, position, out);
                        else if (e.valid() && isControllerKind (e.kind()))
                            played = playController (slot, e, position, slot.readPos, out);
                    }

                    // The entry stays at the head of its lane for the next step, and the other
                    // lanes still get their turn.
                    if (played == Played::noRoom)
                        break;

                    entry = QuantiseLane::Entry {};
                    lane.readIndex = static_cast<uint8_t> ((lane.readIndex + 1) % laneEntries);
                    lane.full = 0;

                    if (played == Played::silent && ! cancelledMet)
                        break;
                }
            }
        }

        void rewind (LoopSlot& slot) noexcept
        {
            slot.readPos = slot.tickAtRead = slot.prefetchTick = 0;
            // A wrapped prefetch has queued events from the start of the loop that are about to be
            // read again from offset 0. Leaving them in the lanes would queue them twice.
            if (slot.prefetchWrapped != 0)
                for (auto& lane : slot.lanes)
                    if (! lane.isEmpty())
                        emptyLane (lane);
            slot.prefetchWrapped = 0;
        }

        // Seek output: four messages at most, emitted at the next playback step.

        uint32_t seekMessages (const LoopSlot& slot) noexcept   { return slot.seekOutputBytes / 3; }

        void removeSeekMessage (LoopSlot& slot, uint32_t index) noexcept
        {
            auto* at = slot.seekOutput + index * 3;
            // Closes the gap and keeps the order of the rest. With four messages, removing index 1
            // moves the last 6 bytes from offset 6 to 3. The index must be below seekMessages, or
            // the unsigned size would wrap around.
            std::memmove (at, at + 3, slot.seekOutputBytes - (index + 1) * 3);
            slot.seekOutputBytes -= 3;
        }

        /** Drops the waiting note on of the channel and note; true when there was one. */
        bool dropSeekNoteOn (LoopSlot& slot, uint8_t channel, uint8_t note) noexcept
        {
            for (uint32_t i = 0; i < seekMessages (slot); ++i)
            {
                const auto* m = slot.seekOutput + i * 3;
                if (m[0] == (0x90 | channel) && m[1] == note)
                {
                    removeSeekMessage (slot, i);
                    return true;
                }
            }
            return false;
        }

        /** Makes room by turning the first waiting note on silent; false when there is none. */
        bool dropAnySeekNoteOn (LoopSlot& slot) noexcept
        {
            for (uint32_t i = 0; i < seekMessages (slot); ++i)
                if ((slot.seekOutput[i * 3] & 0xF0) == 0x90)
                {
                    // The voice itself stays in the table, so the note counts as held although its
                    // note on is not sent.
                    removeSeekMessage (slot, i);
                    return true;
                }
            return false;
        }

        void appendSeek (LoopSlot& slot, uint8_t status, uint8_t data1, uint8_t data2) noexcept
        {
            // Callers must check seekHasRoom first, since the three bytes are written without a
            // test here.
            auto* at = slot.seekOutput + slot.seekOutputBytes;
            at[0] = status;
            at[1] = data1;
            at[2] = data2;
            slot.seekOutputBytes += 3;
        }

        bool seekHasRoom (const LoopSlot& slot) noexcept    { return seekMessages (slot) < bufferedMessages; }

        /** The note-on rule into the seek output. A released voice whose note on still waits
            cancels both; a full output makes note ons give way, their notes held silently. */
        void holdFromSeek (LoopSlot& slot, const EventView& e, uint32_t start, bool audible) noexcept
        {
            bool group[numHeldNotes];
            uint32_t released = 0;
            const int voice = chooseVoice (slot, group, released);

            for (int i = 0; i < numHeldNotes; ++i)
            {
                if (! group[i])
                    continue;
                auto& h = slot.held[i];
                h.active = 0;
                // A note on that was not yet sent needs no note off either, so dropping it settles
                // both.
                if (dropSeekNoteOn (slot, h.channel, h.note))
                    continue;
                // A note off outranks a waiting note on: losing the first could leave a note
                // hanging, while losing the second merely keeps one silent.
                if (seekHasRoom (slot) || dropAnySeekNoteOn (slot))
                    appendSeek (slot, static_cast<uint8_t> (0x80 | h.channel), h.note, h.releaseVelocity);
            }

            fillHeld (slot, slot.held[voice], e, start);
            if (audible && seekHasRoom (slot))
                appendSeek (slot, static_cast<uint8_t> (0x90 | e.channel()), slot.held[voice].note, e.onVelocity() & 0x7F);
        }
    }

    // Snaps a time to the nearest grid line and returns the tick just before that line. With a
    // grid of 120, time 130 gives 119 and 190 gives 239; in mode 2 the swing makes 130 come out at
    // 134. A time exactly halfway, such as 180, goes down to 119. A grid of 0 returns the time
    // unchanged, which also avoids dividing by zero.
    uint32_t looperQuantiseTick (uint32_t grid, uint32_t mode, uint32_t time) noexcept
    {
        if (grid == 0)
            return time;

        const uint64_t base = time - time % grid;
        uint64_t target = base;
        uint64_t step = time / grid;
        if (time - base > grid / 2)
        {
            target = base + grid;
            step += 1;
        }
        if (mode == 2)
            target += swingTicks[step % 16];

        return target == 0 ? 0u : static_cast<uint32_t> (target - 1);
    }

    // Leaves readPos alone. Since prefetch times events from prefetchTick, reading must go on from
    // the loop start, or prefetchTick must be set again as looperSeek does.
    void looperClearLanes (LoopSlot& slot) noexcept
    {
        for (auto& lane : slot.lanes)
            lane = QuantiseLane {};
        slot.prefetchTick = 0;
        slot.prefetchWrapped = 0;
    }

    void looperResetThickener (LoopSlot& slot) noexcept
    {
        for (auto& track : slot.thickener)
            track = ThickenerTrack {};
        // Playback reads these copies rather than the config, so changed thickener settings have
        // no effect on it until they are copied.
        slot.thickenerMode = slot.config.thickenerMode;
        slot.thickenerEmitPrd = slot.config.thickenerEmitPrd;
        slot.thickenerMaxDt = slot.config.thickenerMaxDt;
    }

    // Voices that find no room stay active and make the result false; calling again with a writer
    // that has room releases the rest.
    bool looperReleaseAllHeld (LoopSlot& slot, MessageWriter& out) noexcept
    {
        bool allReleased = true;
        for (auto& h : slot.held)
        {
            if (h.active == 0)
                continue;
            if (! out.hasRoom())
            {
                allReleased = false;
                continue;
            }
            out.put (static_cast<uint8_t> (0x80 | h.channel), h.note, h.releaseVelocity);
            h.active = 0;
        }
        return allReleased;
    }

    void looperSeek (LoopSlot& slot, uint32_t target) noexcept
    {
        const uint64_t song = songLength();
        uint64_t t = target;
        if (t > song)
            t = t - song + 1920;

        const uint64_t length = loopLength (slot);
        const uint32_t grid = slot.config.quantStartSnapTicks;
        const uint32_t mode = slot.config.quantMode;
        const bool quantised = mode == 1 || mode == 2;

        slot.readPos = 0;
        slot.tickAtRead = 0;

        // The first walk covers the whole loop, because a note near its end may still sound after
        // the wrap. It fills the voice table with the notes that sound at t.
        bool retrigger = true;
        uint64_t time = 0;
        for (auto e = eventAt (slot, 0); e.valid(); e = e.next())
        {
            time += e.delta();
            if (e.kind() != kindNote)
                continue;

            uint64_t start = time;
            if (quantised)
                start = looperQuantiseTick (grid, mode, static_cast<uint32_t> (time));
            const uint64_t end = start + cappedDuration (e.duration(), length);

            bool sounds = false;
            bool audible = false;
            // The start is included and the end is not: a note from 100 lasting 50 sounds at 149
            // but not at 150.
            if (start <= t && end > t)
            {
                sounds = true;
                // Only a note that began recently is struck again; an older one is held silently.
                // With a window of 10, a note recorded at 100 is heard for t = 109 but not for t =
                // 110.
                audible = time + slot.config.noteStartWindow > t;
            }
            else if (start > t && song != 0 && end > song && end % song > t)
            {
                // Example with a song length of 1920: a note from 1900 lasting 60 ends at 1960,
                // which is 40 after the wrap, so it sounds at t = 10.
                sounds = true;     // began before the loop end and still sounds after the wrap
                audible = true;
            }

            if (! sounds)
                continue;

            bool alreadyHeld = false;
            for (const auto& h : slot.held)
                alreadyHeld = alreadyHeld || (h.active != 0 && h.memoryOffset == e.offset);

            // A note that is already held turns off retriggering for the rest of the walk; notes
            // found before it may have been struck by then.
            if (alreadyHeld)
                retrigger = false;
            else if (retrigger)
                holdFromSeek (slot, e, static_cast<uint32_t> (start), audible);
        }

        // The second walk moves the read position past everything up to t and stops at the first
        // event still to come. Notes starting at t or before were the first walk's concern, so
        // playback does not strike them again.
        for (auto e = eventAt (slot, 0); e.valid(); e = e.next())
        {
            const uint64_t at = static_cast<uint64_t> (slot.tickAtRead) + e.delta();
            const uint64_t compared = (quantised && e.kind() == kindNote)
                                          ? looperQuantiseTick (grid, mode, static_cast<uint32_t> (at)) : at;
            // Quantised notes are compared by their snapped time. The second condition also passes
            // an event at t with delta 0 whose snapped time is later, keeping it with the event
            // before it.
            if (! (compared <= t || (at == t && e.delta() == 0)))
                break;
            slot.tickAtRead = static_cast<uint32_t> (at);
            slot.readPos = e.offset + e.size();
        }

        // Makes the next looperPlay at this position or later count as normal progress; a higher
        // old value would look like another jump back.
        slot.lastPlayTick = static_cast<uint32_t> (t);
        slot.prefetchTick = slot.tickAtRead;
    }

    uint32_t looperThickenerEmit (LoopSlot& slot, uint32_t position, MessageWriter& out, bool gated) noexcept
    {
        if (slot.thickenerMode == 0)
            return 0;

        const auto before = out.count;
        const uint64_t period = slot.thickenerEmitPrd;
        static constexpr uint8_t kinds[numThickenerTracks] { kindControllerA, kindControllerB, kindControllerC,
                                                             kindPressure, kindPitchBend };

        for (int t = 0; t < numThickenerTracks; ++t)
        {
            for (auto& ramp : slot.thickener[t].ramps)
            {
                if (ramp.channel == noChannel || ramp.remaining == 0)
                    continue;
                // Keeps at least one period away from both ends of the ramp. Starting at 100 with
                // 40 remaining and a period of 10, values may come at 110, 120 and 130; the end at
                // 140 is left to the recorded point.
                if (position < ramp.startTick + period
                    || static_cast<uint64_t> (ramp.startTick) + ramp.remaining < position + period)
                    continue;

                const float elapsed = static_cast<float> (position - ramp.startTick);
                // Linear interpolation from the last anchor: from 0 to a target of 40 over 40
                // ticks, 10 ticks later the value is 10.
                const float v = (static_cast<float> (ramp.target) - ramp.current) / static_cast<float> (ramp.remaining) * elapsed
                                + ramp.current;
                const auto next = static_cast<int64_t> (looper::roundf (v));
                const auto now = static_cast<int64_t> (looper::roundf (ramp.current));
                const bool changed = kinds[t] == kindPitchBend ? static_cast<uint16_t> (next) != static_cast<uint16_t> (now)
                                                               : static_cast<uint8_t> (next) != static_cast<uint8_t> (now);
                // The anchor stays put while the rounded value is the same, so elapsed keeps
                // growing until a slow ramp has moved far enough to show.
                if (! changed)
                    continue;

                // A gated ramp without a sounding note still advances below, just unheard, so it
                // has the right value once a note starts.
                const bool heard = ! gated || ramp.channel == 0 || noteSoundsOn (slot, ramp.channel);
                if (heard)
                {
                    if (! out.hasRoom())
                        continue;     // tried again at the next tick
                    putController (out, slot.config, kinds[t], ramp.channel, static_cast<uint16_t> (next));
                }

                // Moves the anchor to this tick while the end tick stays the same. The unrounded
                // value is kept, so rounding errors do not build up from one message to the next.
                ramp.remaining = static_cast<uint16_t> (ramp.remaining - (position - ramp.startTick));
                ramp.current = v;
                ramp.startTick = position;
            }
        }
        return out.count - before;
    }

    uint32_t looperPlay (LoopSlot& slot, uint32_t position, MessageWriter& out, bool overdubPass) noexcept
    {
        const auto before = out.count;
        const uint64_t length = loopLength (slot);
        // A single subtraction, which brings positions below twice the loop length into range.
        uint32_t p = position;
        if (length != 0 && p >= length)
            p = static_cast<uint32_t> (p - length);

        // A smaller position means the loop wrapped or jumped back. Landing on 0 needs no seek,
        // since every event is still ahead; landing later needs one to hold sounding notes and
        // skip what has passed.
        if (p < slot.lastPlayTick)
        {
            rewind (slot);
            if (p != 0)
                looperSeek (slot, p);
        }
        slot.lastPlayTick = p;

        // Seek messages go first, before releaseEnded can send the note off of a voice whose note
        // on is still waiting here. What does not fit moves to the front and keeps its order.
        uint32_t waiting = seekMessages (slot);
        uint32_t sent = 0;
        while (sent < waiting && out.hasRoom())
        {
            const auto* m = slot.seekOutput + sent * 3;
            out.put (m[0], m[1], m[2]);
            ++sent;
        }
        std::memmove (slot.seekOutput, slot.seekOutput + sent * 3, (waiting - sent) * 3);
        slot.seekOutputBytes = (waiting - sent) * 3;

        // Must come before the new notes: it frees voices for them, and a repeated note gets its
        // note off before its next note on.
        releaseEnded (slot, p, out);

        switch (slot.config.quantMode)
        {
            case 0:
                playPlain (slot, p, out);
                break;
            case 1:
            case 2:
                prefetch (slot, p);
                emitFromLanes (slot, p, out);
                break;
            default:
                break;
        }

        // Runs after the events, so the ramps already start from the points played in this step.
        if (! overdubPass)
            looperThickenerEmit (slot, p, out, true);

        return out.count - before;
    }
}
