/*
 * Overdubs a running loop by copying it: the record slot is replayed while its messages and the
 * live input pass through a channel and note mapper into the memory of the spare slot. When the
 * replay wraps, the two slots change roles, so the copy with the added notes is what plays in the
 * next pass. Live and loop notes share four note entries and, channel 0 excepted, get separate
 * output channels; a live note may push loop notes out, while channel 0 controllers are settled by
 * a takeover. looperStartOverdub has to come first, as input and ticks then work on the same
 * mapper, holding buffer and slot indexes.
 */
#include "looper/LooperOverdub.h"

#include "looper/LooperEvent.h"
#include "looper/LooperPlayback.h"
#include "looper/LooperRecord.h"

#include <cstring>
#include <utility>

namespace looper
{
    namespace
    {
        // Live and loop notes share these four entries, so a note on needs a free one or a loop
        // note that can be cut.
        constexpr int numMapEntries = 4;
        // One track for each id that isTakeoverId accepts: three configured controllers, pitch
        // bend and pressure.
        constexpr int numTakeoverTracks = 5;
        constexpr uint8_t noOutput = 255;       // no output channel was free
        // Bend and pressure are numbered above 127, so they share one byte with the controller
        // numbers 0 to 127 without a clash.
        constexpr uint8_t bendId = 128;
        constexpr uint8_t pressureId = 129;
        constexpr uint8_t noController = 255;
        constexpr uint32_t liveNoteTailTicks = 10;
        // One batch maps to at most its own messages plus a note off for each of the four mapped
        // notes it cuts and each note on it maps: twice the input queue and a little more.
        constexpr uint32_t holdingMessages = 2 * inputQueueMessages + 8;
        // What one replay step can produce, with room for the thickener's after it.
        constexpr uint32_t workMessages = 256;

        // Serves both as the state of an entry and as the kind to search for: the same source
        // channel can have one mapping for the loop and another for live input.
        enum MapState : uint32_t { mapFree = 0, mapLoop = 1, mapLive = 2 };

        // A sounding note under the channel it came in on. Its output channel is not kept here; it
        // is found through the channel entry of the same state and source channel.
        struct NoteMapEntry
        {
            uint8_t note = noNote;
            uint8_t sourceChannel = 0;
            // Loop position at which the note was mapped; cutOneLoopNote picks its victim by it
            // and treats loop notes with equal times on one channel as a chord.
            uint32_t time = 0;
            uint32_t state = mapFree;
        };

        // Sends one source channel of one kind to an output channel for as long as notes use it.
        struct ChannelMapEntry
        {
            uint32_t state = mapFree;
            // Mapped notes on this channel. A mapping opened by a controller ahead of its note
            // starts at 0; it is freed when a dropped note brings the count back to 0.
            uint8_t users = 0;
            uint8_t sourceChannel = 0;
            uint8_t outputChannel = noOutput;
        };

        // Decides for one channel 0 controller whether the live player or the loop is heard, and
        // keeps the last value of both sides for takeover() to compare.
        struct TakeoverTrack
        {
            uint8_t controller = noController;
            // 1 lets live values through and holds the loop's own points back; 0 does the reverse.
            uint8_t liveInControl = 0;
            uint8_t loopValue = 0;
            uint8_t liveValue = 0;
        };

        struct ChannelMapper
        {
            uint8_t deferred[numMapEntries] { noChannel, noChannel, noChannel, noChannel };
            // The source channel whose note ons copyReplay skips. Live input may set it between
            // ticks, and it then holds for the replay of the next tick, which clears it at its
            // end.
            uint8_t deferredThisStep = noChannel;
            NoteMapEntry notes[numMapEntries] {};
            ChannelMapEntry channels[numMapEntries] {};
            // Index 0 stays unused, because source channel 0 maps to output 0 for both kinds
            // without being reserved.
            uint8_t outputInUse[16] {};     // 1 to 15
            TakeoverTrack takeover[numTakeoverTracks] {};
        };

        ChannelMapper mapper;
        // Mapped live messages that arrived at loop time 0. They wait here until
        // looperOverdubInput is called with a later time.
        uint8_t holding[holdingMessages][3] {};
        uint32_t holdingCount = 0;

        using Batch = const uint8_t (*)[3];

        uint8_t statusClass (const uint8_t* m) noexcept    { return m[0] & 0xF0; }
        uint8_t channelOf (const uint8_t* m) noexcept      { return m[0] & 0x0F; }
        bool isNoteOn (const uint8_t* m) noexcept          { return statusClass (m) == 0x90 && m[2] != 0; }
        // A note on of velocity 0 is a note off, as everywhere in MIDI.
        bool isNoteOff (const uint8_t* m) noexcept         { return statusClass (m) == 0x80 || (statusClass (m) == 0x90 && m[2] == 0); }
        // Controller, channel pressure and pitch bend. Other kinds, such as program change (0xC0)
        // or polyphonic pressure (0xA0), match none of the tests here and so go no further, from
        // live input or replay.
        bool isControl (const uint8_t* m) noexcept
        {
            const auto s = statusClass (m);
            return s == 0xB0 || s == 0xD0 || s == 0xE0;
        }

        // Expects a message that isControl accepts: whatever is neither 0xB0 nor 0xD0 is taken for
        // a pitch bend.
        uint8_t controllerId (const uint8_t* m) noexcept
        {
            switch (statusClass (m))
            {
                case 0xB0: return m[1];
                case 0xD0: return pressureId;
                default:   return bendId;
            }
        }

        /** The value a takeover track compares: data 2, or data 1 for pressure. */
        uint8_t controlValue (const uint8_t* m) noexcept   { return statusClass (m) == 0xD0 ? m[1] : m[2]; }

        bool isTakeoverId (const LoopSlot& spare, uint8_t id) noexcept
        {
            const auto& c = spare.config;
            return id == c.ccA || id == c.ccB || id == c.ccC || id == bendId || id == pressureId;
        }

        // The index changes at the end of a pass, so a reference taken before endPass then means
        // the slot that now plays.
        LoopSlot& spareSlot() noexcept      { return state().slots[state().spareSlot]; }
        RecordState& recordStateOf (const LoopSlot& slot) noexcept  { return looperRecordStateOf (slot); }

        // Through a named reference: assigning the empty state to the call's result directly
        // stops g++ 12 with an internal error under ThreadSanitizer.
        void clearRecordState (const LoopSlot& slot) noexcept
        {
            auto& rec = recordStateOf (slot);
            rec = RecordState {};
        }

        // Channel and note mappings.

        ChannelMapEntry* channelMap (uint32_t kind, uint8_t source) noexcept
        {
            for (auto& c : mapper.channels)
                if (c.state == kind && c.sourceChannel == source)
                    return &c;
            return nullptr;
        }

        /** The mapping of a source channel, made when there is none (taking the lowest free output
            channel; 0 stays 0). nullptr when every mapping entry is taken. */
        ChannelMapEntry* channelMapOrNew (uint32_t kind, uint8_t source) noexcept
        {
            if (auto* existing = channelMap (kind, source))
                return existing;
            for (auto& c : mapper.channels)
            {
                if (c.state != mapFree)
                    continue;
                // Begins without users: mapNote adds its note afterwards, while a mapping made for
                // a controller waits at 0 for the note on that follows it.
                c = ChannelMapEntry { kind, 0, source, noOutput };
                if (source == 0)
                    c.outputChannel = 0;
                else
                    for (uint8_t o = 1; o < 16; ++o)
                        if (mapper.outputInUse[o] == 0)
                        {
                            // With no channel in use, live channel 3 gets output 1 and loop
                            // channel 3 then gets output 2, which keeps their bends and pressures
                            // apart.
                            mapper.outputInUse[o] = 1;
                            c.outputChannel = o;
                            break;
                        }
                return &c;
            }
            // No entry was free, and nothing has been changed.
            return nullptr;
        }

        // Takes one note off the mapping and frees it, with its output channel, when none is left.
        void dropUser (ChannelMapEntry& c) noexcept
        {
            if (c.users > 0)
                --c.users;
            if (c.users != 0)
                return;
            // The output channel has to be given back before the entry is reset below, which
            // forgets its number.
            if (c.outputChannel != noOutput && c.outputChannel != 0)
                mapper.outputInUse[c.outputChannel] = 0;
            c = ChannelMapEntry {};
        }

        // Gives noOutput both for a missing mapping and for one without a channel; a caller that
        // must tell them apart asks channelMap as well.
        uint8_t outputOf (uint32_t kind, uint8_t source) noexcept
        {
            const auto* c = channelMap (kind, source);
            return c != nullptr ? c->outputChannel : noOutput;
        }

        // With source -1 a note on any source channel matches, which is how one side finds the
        // other sounding the same pitch; note offs pass their channel to hit just their own note.
        NoteMapEntry* noteMap (uint32_t kind, uint8_t note, int source = -1) noexcept
        {
            for (auto& n : mapper.notes)
                if (n.state == kind && n.note == note && (source < 0 || n.sourceChannel == source))
                    return &n;
            return nullptr;
        }

        uint32_t freeNoteEntries() noexcept
        {
            uint32_t free = 0;
            for (const auto& n : mapper.notes)
                free += n.state == mapFree ? 1 : 0;
            return free;
        }

        // May free the channel mapping too, so a caller that still has a note off to send has to
        // read outputOf first.
        void releaseNote (NoteMapEntry& n) noexcept
        {
            // The entry's state and source channel are the key to its channel mapping, so this
            // comes before the reset.
            if (auto* c = channelMap (n.state, n.sourceChannel))
                dropUser (*c);
            n = NoteMapEntry {};
        }

        // Takes a note entry and joins or opens the channel mapping for it. When it returns false,
        // nothing has changed.
        bool mapNote (uint32_t kind, uint8_t source, uint8_t note, uint32_t time) noexcept
        {
            NoteMapEntry* entry = nullptr;
            for (auto& n : mapper.notes)
                if (n.state == mapFree)
                {
                    entry = &n;
                    break;
                }
            // A channel is looked up or made only once a note entry is found; otherwise a failed
            // note would leave behind a mapping that no note off releases.
            auto* channel = entry != nullptr ? channelMapOrNew (kind, source) : nullptr;
            if (channel == nullptr)
                return false;
            ++channel->users;
            *entry = NoteMapEntry { note, source, time, kind };
            return true;
        }

        // Holds a source channel back: copyReplay drops its note ons until looperOverdubTick has
        // finished its step.
        void defer (uint8_t channel) noexcept
        {
            // Set before the duplicate check returns, so a channel that is already listed is still
            // held back in this step.
            mapper.deferredThisStep = channel;
            for (auto d : mapper.deferred)
                if (d == channel)
                    return;
            for (auto& d : mapper.deferred)
                if (d == noChannel)
                {
                    d = channel;
                    return;
                }
        }

        // Leaves deferredThisStep as it is: a copied note off does not let new note ons of that
        // channel through in the same step.
        void undefer (uint8_t channel) noexcept
        {
            for (auto& d : mapper.deferred)
                if (d == channel)
                    d = noChannel;
        }

        // Finds the track of an id or takes an empty one. liveInControl counts only for a new
        // track, so the side that sends a controller first starts in control; later calls leave
        // control as it is.
        TakeoverTrack* takeoverTrack (uint8_t id, bool liveInControl) noexcept
        {
            for (auto& t : mapper.takeover)
                if (t.controller == id)
                    return &t;
            // Searched only after all tracks have been compared, so an id never gets a second
            // track. nullptr when all five are taken.
            for (auto& t : mapper.takeover)
                if (t.controller == noController)
                {
                    t = TakeoverTrack { id, static_cast<uint8_t> (liveInControl ? 1 : 0), 0, 0 };
                    return &t;
                }
            return nullptr;
        }

        /** A channel-0 controller message of a takeover track's id. */
        void controlMessage (uint8_t id, uint8_t value, uint8_t (&m)[3]) noexcept
        {
            if (id == pressureId)
            {
                m[0] = 0xD0; m[1] = value; m[2] = 0;
            }
            else if (id == bendId)
            {
                // The value fills the upper seven of the 14 bits and the lower seven are 0: 64
                // gives 64 * 128 = 8192, the centre.
                m[0] = 0xE0; m[1] = 0; m[2] = value;
            }
            else
            {
                m[0] = 0xB0; m[1] = id; m[2] = value;
            }
        }

        /** Messages collected for one step, bounded; what does not fit is dropped. */
        struct Collected
        {
            // Memory of the caller, with room for `capacity` messages of three bytes.
            uint8_t (*messages)[3];
            uint32_t capacity;
            uint32_t count = 0;

            void put (uint8_t status, uint8_t data1, uint8_t data2) noexcept
            {
                if (count == capacity)
                    return;
                messages[count][0] = status;
                messages[count][1] = data1;
                messages[count][2] = data2;
                ++count;
            }
        };

        // The mask would turn noOutput (255) into channel 15, so callers test for noOutput
        // beforehand.
        uint8_t withChannel (uint8_t status, uint8_t channel) noexcept
        {
            return static_cast<uint8_t> ((status & 0xF0) | (channel & 0x0F));
        }

        /** Takes a held playback note of R out (its note off is sent by the mapper instead). */
        void forgetHeld (LoopSlot& record, uint8_t channel, uint8_t note) noexcept
        {
            for (auto& h : record.held)
                if (h.active != 0 && h.channel == channel && h.note == note)
                    h.active = 0;
        }

        /** Note offs for every loop note of the source channel, their mappings released. */
        void cutLoopChannel (LoopSlot& record, uint8_t source, Collected& out) noexcept
        {
            // Read once before the loop: releasing the last note of the channel frees the mapping.
            const auto output = outputOf (mapLoop, source);
            for (auto& n : mapper.notes)
            {
                if (n.state != mapLoop || n.sourceChannel != source)
                    continue;
                if (output != noOutput)
                    out.put (withChannel (0x80, output), n.note, 0);
                forgetHeld (record, source, n.note);
                releaseNote (n);
            }
            // Without this the next replay step could map new notes of the channel just cut.
            defer (source);
        }

        /** Frees a note-map entry by cutting a loop note: the oldest before t, else the latest
            after it. False when there is no loop note to cut. */
        bool cutOneLoopNote (LoopSlot& record, uint32_t t, Collected& out) noexcept
        {
            int pick = -1;
            uint32_t best = t;
            for (int i = 0; i < numMapEntries; ++i)
            {
                const auto& n = mapper.notes[i];
                if (n.state != mapLoop)
                    continue;
                // The first loop note is taken whatever its time. From then on an earlier one
                // replaces a pick that is not after t, and a later one after t replaces any
                // smaller time. At t = 200 with times 100, 50, 900 and 950 the pick moves along
                // all four and ends at 950. A time after t belongs to a note mapped before the
                // last wrap.
                if ((n.time < best && best <= t) || (n.time > t && n.time > best) || pick < 0)
                {
                    pick = i;
                    best = n.time;
                }
            }
            if (pick < 0)
                return false;

            // A copy, not a reference: the loop below resets the picked entry itself and still
            // needs its channel and time for the rest of the chord.
            const auto picked = mapper.notes[pick];
            const auto output = outputOf (mapLoop, picked.sourceChannel);
            for (auto& n : mapper.notes)
            {
                // Loop notes that began together on the channel go together, so a chord is not
                // left half sounding and several entries may become free.
                if (n.state != mapLoop || n.sourceChannel != picked.sourceChannel || n.time != picked.time)
                    continue;
                if (output != noOutput)
                    out.put (withChannel (0x80, output), n.note, 0);
                forgetHeld (record, n.sourceChannel, n.note);
                releaseNote (n);
            }
            defer (picked.sourceChannel);
            return true;
        }

        // Tells whether a controller has a note on of its channel coming later in the batch. Only
        // then may it open a mapping, since it is the end of a note that releases one.
        bool noteOnFollows (Batch batch, uint32_t from, uint32_t count, uint8_t channel) noexcept
        {
            for (uint32_t k = from; k < count; ++k)
                if (isNoteOn (batch[k]) && channelOf (batch[k]) == channel && batch[k][1] > 0)
                    return true;
            return false;
        }

        // Counts the note ons a channel still has in the batch, to be weighed against the free
        // entries. anyLive tells whether one of their pitches is already held live, on whatever
        // channel.
        uint32_t noteOnsFrom (Batch batch, uint32_t from, uint32_t count, uint8_t channel, bool& anyLive) noexcept
        {
            uint32_t ons = 0;
            anyLive = false;
            for (uint32_t k = from; k < count; ++k)
                if (isNoteOn (batch[k]) && channelOf (batch[k]) == channel)
                {
                    ++ons;
                    anyLive = anyLive || noteMap (mapLive, batch[k][1]) != nullptr;
                }
            return ons;
        }

        /** Live input through the mapper, in order, into `out`. */
        void mapLiveBatch (LoopSlot& record, uint32_t t, Batch batch, uint32_t count, Collected& out) noexcept
        {
            const auto& spare = spareSlot();
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* m = batch[i];
                const auto channel = channelOf (m);

                if (isNoteOff (m))
                {
                    // A note off without a mapping is dropped: its note on was refused, or its
                    // mapping has been released already.
                    if (auto* n = noteMap (mapLive, m[1], channel))
                    {
                        const auto output = outputOf (mapLive, channel);
                        if (output != noOutput)
                            out.put (withChannel (0x80, output), m[1], statusClass (m) == 0x80 ? m[2] : 0);
                        releaseNote (*n);
                    }
                }
                else if (isNoteOn (m))
                {
                    // The live note takes the pitch over: the loop channel that sounds it is
                    // silenced as a whole before the live note on goes out.
                    if (auto* loopNote = noteMap (mapLoop, m[1]))
                        cutLoopChannel (record, loopNote->sourceChannel, out);
                    // Live notes are never cut for each other. With four of them held there is no
                    // loop note to cut, and a fifth note on is dropped.
                    if (freeNoteEntries() == 0 && ! cutOneLoopNote (record, t, out))
                        continue;
                    if (! mapNote (mapLive, channel, m[1], t))
                        continue;
                    const auto output = outputOf (mapLive, channel);
                    if (output != noOutput)
                        out.put (withChannel (0x90, output), m[1], m[2]);
                }
                else if (isControl (m) && channel != 0)
                {
                    auto output = outputOf (mapLive, channel);
                    if (channelMap (mapLive, channel) == nullptr)
                    {
                        // A controller for a channel with no note, now or later in this batch, has
                        // nothing to act on and is dropped.
                        if (! noteOnFollows (batch, i + 1, count, channel))
                            continue;
                        // Makes room for the coming note now, before a channel mapping is opened
                        // on its behalf.
                        if (freeNoteEntries() == 0 && ! cutOneLoopNote (record, t, out))
                            continue;
                        auto* made = channelMapOrNew (mapLive, channel);
                        if (made == nullptr)
                            continue;
                        // The note on later in the batch finds this mapping and sounds on the same
                        // output channel as the controller sent ahead of it.
                        output = made->outputChannel;
                    }
                    if (output != noOutput)
                        out.put (withChannel (m[0], output), m[1], m[2]);
                }
                else if (isControl (m) && isTakeoverId (spare, controllerId (m)))
                {
                    // Channel 0 controllers are not remapped. A track made here begins under live
                    // control, so the first live value is heard at once.
                    auto* track = takeoverTrack (controllerId (m), true);
                    if (track == nullptr)
                        continue;
                    // Kept even while the loop is in control: takeover() needs it to see when the
                    // live value rises above the loop's.
                    track->liveValue = controlValue (m);
                    if (track->liveInControl != 0)
                        out.put (m[0], m[1], m[2]);
                }
            }
        }

        // The last argument is false for live input; messages that stem from the replay are
        // recorded with true.
        void storeAll (LoopSlot& spare, uint32_t t, const uint8_t (*messages)[3], uint32_t count) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
                looperRecordEvent (spare, t, messages[i], false);
        }

        /** The replayed messages of R copied through the mapper, in order. With `offsOnly` (the
            copy is full) only the note offs of copied notes go on, so none is left sounding. */
        void copyReplay (LoopSlot& spare, uint32_t p, Batch batch, uint32_t count, bool offsOnly,
                         MessageWriter& out) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* m = batch[i];
                const auto channel = channelOf (m);
                bool copy = false;

                // Note offs come before the offsOnly test, so they are handled even when the copy
                // has no room for the step.
                if (isNoteOff (m))
                {
                    // The offs of loop notes that were held back or cut end here, as those notes
                    // have no mapping.
                    if (auto* n = noteMap (mapLoop, m[1], channel))
                    {
                        // The output channel is taken before the mapping goes.
                        const auto output = channel == 0 ? uint8_t { 0 } : outputOf (mapLoop, channel);
                        releaseNote (*n);
                        if (output != noOutput && out.hasRoom())
                        {
                            undefer (channel);
                            const uint8_t copied[3] { withChannel (m[0], output), m[1], m[2] };
                            out.put (copied[0], copied[1], copied[2]);
                            looperRecordEvent (spare, p, copied, true);
                        }
                    }
                    continue;
                }

                if (offsOnly)
                    continue;

                if (isNoteOn (m))
                {
                    if (channel == mapper.deferredThisStep)
                        continue;
                    bool anyLive = false;
                    // Counts this note on and those still to come on the channel, so a chord is
                    // let in as a whole. With two free entries and three notes the first one
                    // defers the channel, and the other two are skipped by the test above. With
                    // three free entries the first note leaves two for the remaining two.
                    const auto ons = noteOnsFrom (batch, i, count, channel, anyLive);
                    if (freeNoteEntries() < ons || noteMap (mapLive, m[1]) != nullptr)
                    {
                        defer (channel);
                        continue;
                    }
                    copy = mapNote (mapLoop, channel, m[1], p);
                }
                else if (isControl (m) && channel != 0)
                {
                    const auto output = outputOf (mapLoop, channel);
                    copy = output != noOutput;
                    // A controller ahead of its note may open the mapping, under much the same
                    // conditions as the note itself, so that it reaches the copy before the note
                    // does.
                    if (! copy && channelMap (mapLoop, channel) == nullptr && noteOnFollows (batch, i + 1, count, channel))
                    {
                        bool anyLive = false;
                        const auto ons = noteOnsFrom (batch, i + 1, count, channel, anyLive);
                        // channelMapOrNew stands last because it changes the mapper: it runs only
                        // when the notes that follow have room and no live note holds one of their
                        // pitches.
                        copy = freeNoteEntries() >= ons && ! anyLive && channelMapOrNew (mapLoop, channel) != nullptr;
                    }
                }
                else if (isControl (m))
                {
                    const auto id = controllerId (m);
                    // Here a new track begins under the loop's control, the opposite of
                    // mapLiveBatch. Channel 0 controllers outside the takeover ids get no track
                    // and are not copied.
                    auto* track = isTakeoverId (spare, id) ? takeoverTrack (id, false) : nullptr;
                    // The loop's own points are its side of the takeover, as its ramps are.
                    if (track != nullptr)
                        track->loopValue = controlValue (m);
                    copy = track != nullptr && track->liveInControl == 0;
                }

                if (! copy)
                    continue;

                const auto output = channel == 0 ? uint8_t { 0 } : outputOf (mapLoop, channel);
                if (output == noOutput || ! out.hasRoom())
                    continue;
                undefer (channel);
                const uint8_t copied[3] { withChannel (m[0], output), m[1], m[2] };
                out.put (copied[0], copied[1], copied[2]);
                // Heard and stored alike on the output channel, so the copy sounds the same when
                // it becomes the loop.
                looperRecordEvent (spare, p, copied, true);
            }
        }

        // Hands a controller to whichever side has the higher value; equal values change nothing.
        // It works on the values left by live input and by earlier steps.
        void takeover (LoopSlot& spare, uint32_t p) noexcept
        {
            for (auto& t : mapper.takeover)
            {
                if (t.controller == noController)
                    continue;
                // With live in control at 40 and the loop at 60, the loop takes over and the copy
                // gets 40 and then 60. When live later reaches 80 it takes over again, with 60 and
                // then 80.
                const bool toLoop = t.liveInControl != 0 && t.liveValue < t.loopValue;
                const bool toLive = t.liveInControl == 0 && t.liveValue > t.loopValue;
                if (! toLoop && ! toLive)
                    continue;

                uint8_t first[3], second[3];
                // The old side's value is written before the new one at the same position, so the
                // stored curve jumps there instead of sliding from an earlier point. Both go to
                // the copy only, not to the output.
                controlMessage (t.controller, toLoop ? t.liveValue : t.loopValue, first);
                controlMessage (t.controller, toLoop ? t.loopValue : t.liveValue, second);
                looperRecordEvent (spare, p, first, true);
                looperRecordEvent (spare, p, second, true);
                t.liveInControl = toLive ? 1 : 0;
            }
        }

        /** The thickener's messages of R on their loop output channels; channel 0 sets the loop
            value of its takeover track. */
        void addThickener (LoopSlot& record, uint32_t p, MessageWriter& out) noexcept
        {
            // Room for one message of three bytes per track and channel, the capacity given to the
            // writer below.
            uint8_t work[numThickenerTracks * thickenerChannels * 3];
            MessageWriter ramps { work, numThickenerTracks * thickenerChannels, 0 };
            // These ramps are sent out but not recorded: there is no looperRecordEvent here.
            looperThickenerEmit (record, p, ramps, false);

            for (uint32_t i = 0; i < ramps.count; ++i)
            {
                const auto* m = work + i * 3;
                const auto channel = channelOf (m);
                if (channel == 0)
                {
                    if (auto* track = takeoverTrack (controllerId (m), false))
                        track->loopValue = controlValue (m);
                }
                const auto output = channel == 0 ? uint8_t { 0 } : outputOf (mapLoop, channel);
                if (output == noOutput || ! out.hasRoom())
                    continue;
                out.put (withChannel (m[0], output), m[1], m[2]);
            }
        }

        // Clears the contents and the playback and recording positions. Loop id, length,
        // configuration and the playing flags stay, so the callers set those themselves.
        void emptyMemory (LoopSlot& slot) noexcept
        {
            std::memset (slot.memory, 0, sizeof (slot.memory));
            slot.writeIndex = slot.readPos = slot.tickAtRead = slot.lastPlayTick = 0;
            slot.seekOutputBytes = 0;
            slot.recordStartTime = slot.recordStopTime = slot.lastEventTime = slot.lastNoteOnTime = 0;
            for (auto& h : slot.held)
                h = HeldNote {};
            looperClearLanes (slot);
            looperResetThickener (slot);
        }

        /** The pass of R has ended: the copy S becomes the loop, R the empty spare. */
        void endPass (LoopSlot& record, LoopSlot& spare) noexcept
        {
            spare.readPos = spare.tickAtRead = spare.lastPlayTick = 0;
            looperClearLanes (spare);
            looperClearLanes (record);

            // Notes still open in the copy carry over: a note off in the next pass writes the
            // duration into the copy's memory through the old slot's entry of the same index.
            auto& recR = recordStateOf (record);
            auto& recS = recordStateOf (spare);
            for (int i = 0; i < numHeldNotes; ++i)
            {
                // Cleared before the test, so an entry that is closed in the copy does not survive
                // from the pass before.
                recR.openNotes[i] = OpenNote {};
                if (recS.openNotes[i].note == noNote)
                    continue;
                recR.openNotes[i] = recS.openNotes[i];
                recR.openNotes[i].adopted = 1;
                // The slot that records next has no event for this note; its memory is emptied
                // further down.
                recR.openNotes[i].memoryOffset = noMemoryOffset;
                recS.openNotes[i].adopted = 1;
            }

            // Loop notes sounding across the end go on sounding from the copy, on its channels.
            for (auto& h : record.held)
            {
                if (h.active == 0)
                    continue;
                // A held note without a loop mapping was not copied, so the copy has nothing to go
                // on sounding for it.
                auto* n = noteMap (mapLoop, h.note, h.channel);
                if (n == nullptr)
                    continue;
                const auto output = outputOf (mapLoop, h.channel);
                if (output == noOutput)
                    continue;

                for (auto& target : spare.held)
                {
                    if (target.active != 0)
                        continue;
                    target = h;
                    // The events of the copy are on output channels, so the held note has to be
                    // listed there too for its release to match.
                    target.channel = output;
                    target.adopted = 1;
                    target.memoryOffset = noMemoryOffset;
                    // Links the held note to its event in the copy, when one is still open there,
                    // so its length can be filled in.
                    for (const auto& open : recS.openNotes)
                        if (open.note == h.note && open.channel == output)
                            target.memoryOffset = open.memoryOffset;
                    // The note event takes 8 bytes and has to lie within the bytes in use: at
                    // offset 16 writeIndex must be at least 24.
                    if (target.memoryOffset != noMemoryOffset && target.memoryOffset + 8 <= spare.writeIndex)
                    {
                        // Bytes 6 and 7 of a note event are its ticks and byte 5 its off velocity.
                        // They are taken from the held note, whose note off has not been replayed
                        // yet.
                        EventWriter::u16 (spare.memory + target.memoryOffset + 6, h.duration);
                        spare.memory[target.memoryOffset + 5] = h.releaseVelocity;
                    }
                    break;
                }
            }

            // The copy plays on the output channels: they are its source channels from now on.
            for (auto& c : mapper.channels)
                if (c.state == mapLoop && c.outputChannel != noOutput)
                {
                    for (auto& n : mapper.notes)
                        if (n.state == mapLoop && n.sourceChannel == c.sourceChannel)
                            n.sourceChannel = c.outputChannel;
                    c.sourceChannel = c.outputChannel;
                }

            for (auto& h : record.held)
                h = HeldNote {};
            recR.lastEventTime = 0;

            // The copy takes over the id, so a lookup by loop id finds it from now on. This has to
            // come before record gets the spare id.
            spare.loopId = record.loopId;
            spare.nBars = record.nBars;
            spare.playing = 1;
            spare.overdub = 1;
            record.loopId = spareLoopId;
            record.playing = 0;
            record.overdub = 0;
            emptyMemory (record);

            auto& s = state();
            // Slot numbers come from the distance to the start of the slot array. Only the indexes
            // change here, not the references, so looperOverdubTick swaps its own pointers after
            // this call.
            const auto recordIndex = static_cast<int> (&record - s.slots);
            s.recordSlot = static_cast<int> (&spare - s.slots);
            s.spareSlot = recordIndex;
        }
    }

    bool looperStartOverdub (uint32_t loopId) noexcept
    {
        auto& s = state();
        auto* slot = findSlot (loopId);
        auto* spareByLoopId = findSlot (spareLoopId);
        // The slot must exist, be idle and have a length, as it is the wrap of the replay that
        // ends a pass. The spare cannot be overdubbed itself, because it receives the copy.
        if (slot == nullptr || spareByLoopId == nullptr || loopId == spareLoopId || slot->isBusy() || s.recordingActive != 0
            || loopLength (*slot) == 0)
            return false;

        // The spare is the slot of loop id 4: looperResetSlots gives the slots their ids again in
        // order, whichever slot the last swap made the spare.
        s.spareSlot = static_cast<int> (spareByLoopId - s.slots);
        auto& spare = spareSlot();
        // Both slots need the same configuration and length, since they change places at every
        // wrap; the takeover ids are read from the spare's.
        spare.config = slot->config;
        spare.nBars = slot->nBars;
        emptyMemory (spare);
        clearRecordState (spare);
        clearRecordState (*slot);
        looperResetOverdub();

        // Plays from 0 by the plain step rather than a seek, so that the copy gets the events at
        // 0 too: the seek output is heard but never copied.
        looperClearLanes (*slot);
        slot->readPos = slot->tickAtRead = slot->lastPlayTick = 0;
        slot->stopRequested = 0;
        slot->playing = 1;
        slot->overdub = 1;
        // The largest 32-bit value, one step before 0: adding one wraps round to 0.
        s.loops[loopId].position = 0xFFFFFFFFu;
        s.recordSlot = static_cast<int> (slot - s.slots);
        s.recordingActive = 1;
        return true;
    }

    // Leaves the playing flag set, so the loop goes on as plain playback. The unfinished copy is
    // thrown away, and what was played since the last wrap goes with it; passes already completed
    // are in the loop.
    bool looperStopOverdub (uint32_t loopId) noexcept
    {
        auto& s = state();
        auto* slot = findSlot (loopId);
        if (slot == nullptr || slot->overdub == 0 || s.recordingActive == 0)
            return false;

        slot->overdub = 0;
        s.recordingActive = 0;
        s.recordSlot = -1;
        // Asked for now rather than remembered from the start, because each completed pass changes
        // which slot is the spare.
        auto& spare = spareSlot();
        emptyMemory (spare);
        clearRecordState (spare);
        looperResetOverdub();
        return true;
    }

    // Maps one batch of live messages and stores the result in the spare. Returns the number of
    // mapped messages, also when they are just put on hold.
    uint32_t looperOverdubInput (LoopSlot& record, uint32_t time, const uint8_t (*messages)[3], uint32_t count) noexcept
    {
        auto& spare = spareSlot();
        uint8_t mapped[holdingMessages][3];
        Collected collected { mapped, holdingMessages };
        mapLiveBatch (record, time, messages, count, collected);

        if (time == 0)
        {
            // Adds to what earlier calls at time 0 left, up to the size of the buffer.
            for (uint32_t i = 0; i < collected.count && holdingCount < holdingMessages; ++i, ++holdingCount)
                std::memcpy (holding[holdingCount], mapped[i], 3);
            looperThinnerFlush (spare, 0);
            return collected.count;
        }

        // Held messages go in first and get the present time: a note on from time 0, followed by a
        // call with time 1, is stored at 1. This order keeps a note on ahead of a note off that
        // arrives after it.
        storeAll (spare, time, holding, holdingCount);
        storeAll (spare, time, mapped, collected.count);
        holdingCount = 0;
        looperThinnerFlush (spare, time);
        return collected.count;
    }

    uint32_t looperOverdubTick (LoopSlot& recordSlot, uint32_t position, MessageWriter& out) noexcept
    {
        // The writer may already hold messages, so the result counts what this step adds.
        const auto before = out.count;
        LoopSlot* record = &recordSlot;
        LoopSlot* spare = &spareSlot();
        if (record == spare)
            return 0;

        // Folds a position past the end back by one length: with 1920 ticks, 1925 becomes 5.
        const uint64_t length = loopLength (*record);
        const uint32_t p = (length != 0 && position >= length) ? static_cast<uint32_t> (position - length) : position;

        // A live note held over a whole pass ends 10 ticks before it would reach its start again.
        for (auto& open : recordStateOf (*record).openNotes)
        {
            // The first comparison keeps the unsigned subtraction from wrapping for notes that
            // start before tick 10. A note from 480 is ended at 470.
            if (open.note == noNote || open.start < liveNoteTailTicks || open.start - liveNoteTailTicks != p)
                continue;
            for (auto& n : mapper.notes)
            {
                // Open notes carry output channels and the mapper source channels, so the mapping
                // is translated before the two are compared.
                if (n.state != mapLive || n.note != open.note || outputOf (mapLive, n.sourceChannel) != open.channel)
                    continue;
                const uint8_t off[3] { static_cast<uint8_t> (0x80 | open.channel), open.note, 0 };
                looperRecordEvent (*spare, p, off, false);
                releaseNote (n);
                break;
            }
        }

        // What a seek left waiting is heard, not copied.
        {
            uint32_t sent = 0;
            const auto waiting = record->seekOutputBytes / 3;
            while (sent < waiting && out.hasRoom())
            {
                const auto* m = record->seekOutput + sent * 3;
                out.put (m[0], m[1], m[2]);
                ++sent;
            }
            // What found no room moves to the front and goes out first in the next tick.
            std::memmove (record->seekOutput, record->seekOutput + sent * 3, (waiting - sent) * 3);
            record->seekOutputBytes = (waiting - sent) * 3;
        }

        // The replay wrapping ends the pass; the copy plays on from here.
        if (p < record->lastPlayTick)
        {
            endPass (*record, *spare);
            // Record has to name the copy now: the rest of the step replays it and records into
            // the emptied slot.
            std::swap (record, spare);
            // At 0 the copy is already in place. When the wrap lands later, at 3 for instance, it
            // has to be brought there before it is replayed.
            if (p != 0)
                looperSeek (*record, p);
        }

        // Replay; a replay that would not fit the copy is neither stored nor heard, but for the
        // note offs of notes already copied: a note heard is always ended.
        uint8_t work[workMessages * 3];
        MessageWriter replay { work, workMessages, 0 };
        looperPlay (*record, p, replay, true);

        // The writer packs its three-byte messages back to back, which is the layout of an array
        // of three-byte rows.
        const auto batch = reinterpret_cast<Batch> (work);
        // Measured before anything is stored, so the step is copied in full or, but for its note
        // offs, not at all.
        const auto needed = looperBatchBytes (batch, replay.count);
        const bool fits = looperBatchFits (*spare, needed);
        if (fits)
            takeover (*spare, p);
        // Runs after takeover(), so channel 0 points of the replay already follow the side that
        // has just won control.
        copyReplay (*spare, p, batch, replay.count, ! fits, out);

        // Comes after the copy, so that the ramps find the channel mappings this step has opened.
        addThickener (*record, p, out);
        mapper.deferredThisStep = noChannel;
        return out.count - before;
    }

    // Used at both ends of an overdub, so that no mapping, takeover side or held message reaches
    // the next one. The count alone empties the holding buffer; its bytes need no clearing.
    void looperResetOverdub() noexcept
    {
        mapper = ChannelMapper {};
        holdingCount = 0;
    }
}
