#include "looper/Looper.h"
#include "looper/LooperOverdub.h"
#include "looper/LooperRecord.h"

#include "looper/LoopBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace looptest;
using looper::findSlot;

namespace
{
    constexpr uint32_t bar = 1920;

    /** A one-bar loop in loop 0, overdubbed from position 0. */
    void startOverdub (const LoopBuilder& loop, uint16_t nBars = 1)
    {
        loadLoop (0, loop.bytes, nBars);
        ASSERT_TRUE (looper::looperStartOverdub (0));
    }

    std::vector<Stored> notesOf (const std::vector<Stored>& events)
    {
        std::vector<Stored> notes;
        std::copy_if (events.begin(), events.end(), std::back_inserter (notes), [] (const Stored& e) { return e.kind == 0; });
        return notes;
    }

    /** Heard messages of one pass, their ticks made loop positions. */
    std::vector<Message> pass (const std::vector<Message>& heard, uint32_t index)
    {
        std::vector<Message> kept;
        for (auto m : heard)
            if (m.tick / bar == index)
            {
                m.tick -= index * bar;
                kept.push_back (m);
            }
        return kept;
    }
}

TEST (LooperOverdub, ACopiedPassPlaysTheSameNotes)
{
    LoopBuilder loop;
    loop.note (0, 1, 60, 100, 10, 50)
        .note (100, 1, 62, 90, 20, 300)
        .note (480, 1, 64, 80, 0, 420)
        .control (7, 500, 1, 30)
        .note (960, 0, 67, 70, 0, 540)
        .note (960, 0, 71, 60, 0, 740);
    startOverdub (loop);

    const auto heard = drive (0, {}, 0, 3 * bar - 1);
    const auto first = pass (heard, 0);
    EXPECT_EQ (only (first, 0x90).size(), 5u);
    EXPECT_EQ (pass (heard, 1), first) << "the copy plays as the loop did";
    EXPECT_EQ (pass (heard, 2), first);

    // The copy's memory holds the loop's events at their times, with their durations.
    auto copied = storedEvents (*findSlot (0));
    std::vector<Stored> expected {
        { 0, 0, 1, 60, 50 }, { 100, 0, 1, 62, 300 }, { 480, 0, 1, 64, 420 }, { 500, 7, 1, 30, 0 },
        { 960, 0, 0, 67, 540 }, { 960, 0, 0, 71, 740 },
    };
    EXPECT_EQ (copied, expected);
    EXPECT_EQ (findSlot (0), &looper::state().slots[looper::state().recordSlot]) << "loop 0 is the copy";
    EXPECT_EQ (findSlot (looper::spareLoopId)->writeIndex > 0, true) << "the spare is the next copy under way";
}

TEST (LooperOverdub, LiveNotesJoinTheCopyOnTheirOwnChannel)
{
    struct Case
    {
        const char* name;
        std::vector<Input> live;
        uint32_t storedTime;
        uint16_t duration;
        uint8_t channel;    // the loop's note holds channel 1 from 100 to 600
    };
    const Case cases[] {
        { "within the pass", { { 300, 0x91, 72, 99 }, { 700, 0x81, 72, 0 } }, 300, 400, 2 },
        { "note on of velocity 0 ends it", { { 300, 0x91, 72, 99 }, { 700, 0x91, 72, 0 } }, 300, 400, 2 },
        // Input at position 0 waits while the slots swap and is stored one tick later.
        { "at position 0", { { bar, 0x91, 72, 99 }, { bar + 80, 0x81, 72, 0 } }, 1, 79, 1 },
        // A note held over a whole pass ends 10 ticks before it would reach its start again.
        { "held over a pass", { { 1800, 0x91, 72, 99 } }, 1800, bar - 10, 1 },
    };

    for (const auto& c : cases)
    {
        LoopBuilder loop;
        loop.note (100, 1, 60, 100, 0, 500);
        startOverdub (loop);
        // Four passes, and the next one up to just past where the held note is ended.
        const auto heard = drive (0, c.live, 0, 4 * bar + 1795);

        const auto notes = notesOf (storedEvents (*findSlot (0)));
        ASSERT_EQ (notes.size(), 2u) << c.name;
        const auto& liveNote = notes[0].value == 72 ? notes[0] : notes[1];
        EXPECT_EQ (liveNote.time, c.storedTime) << c.name;
        EXPECT_EQ (liveNote.duration, c.duration) << c.name;
        EXPECT_EQ (liveNote.channel, c.channel) << c.name;

        // Every note heard is ended.
        EXPECT_EQ (only (heard, 0x90).size(), only (heard, 0x80).size()) << c.name;
    }
}

TEST (LooperOverdub, NotesBeyondTheMapperAreDroppedNeverSentOnNoChannel)
{
    // Five live notes on five channels at once with no loop note to cut: the fifth has no entry.
    LoopBuilder loop;
    loop.timeOnly (10);
    startOverdub (loop);
    std::vector<Input> live;
    for (uint8_t ch = 1; ch <= 5; ++ch)
        live.push_back ({ 200, static_cast<uint8_t> (0x90 | ch), static_cast<uint8_t> (60 + ch), 100 });
    live.push_back ({ 300, 0xB5, 1, 64 });     // a controller of the dropped channel
    for (uint8_t ch = 1; ch <= 5; ++ch)
        live.push_back ({ 400, static_cast<uint8_t> (0x80 | ch), static_cast<uint8_t> (60 + ch), 0 });
    drive (0, live, 0, bar);

    const auto events = storedEvents (*findSlot (0));
    const auto notes = notesOf (events);
    ASSERT_EQ (notes.size(), 4u);
    std::vector<uint8_t> channels;
    for (const auto& n : notes)
    {
        EXPECT_NE (n.value, 65u);
        EXPECT_EQ (n.duration, 200);
        channels.push_back (n.channel);
    }
    EXPECT_EQ (channels, (std::vector<uint8_t> { 1, 2, 3, 4 })) << "each source channel on its own output";
    for (const auto& e : events)
        EXPECT_NE (e.kind, 6) << "the controller of the dropped channel is dropped too";
}

TEST (LooperOverdub, ChannelZeroControllersAreTakenOverByTheLiveInput)
{
    // The loop sends controller A = 40 on channel 0 twice; the live input moves it above, then below.
    LoopBuilder loop;
    loop.note (50, 1, 60, 100, 0, 1800).control (6, 100, 0, 40).control (6, 1000, 0, 40);
    startOverdub (loop);
    looper::looperThinnerInit (1000.0f, 25000.0f, 2);
    const auto heard = drive (0, { { 500, 0xB0, 1, 100 }, { 1200, 0xB0, 1, 20 } }, 0, bar - 1);

    std::vector<Message> heardA;
    for (const auto& m : only (heard, 0xB0))
        heardA.push_back (m);
    EXPECT_EQ (heardA, (std::vector<Message> { { 100, 0xB0, 1, 40 } }))
        << "while the live input is in control the loop's point at 1000 is not heard";

    std::vector<std::pair<uint32_t, uint32_t>> points;
    for (const auto& e : storedEvents (looper::state().slots[looper::state().spareSlot]))
        if (e.kind == 6)
            points.push_back ({ e.time, e.value });
    ASSERT_GE (points.size(), 4u);
    EXPECT_EQ (points[0], std::make_pair (100u, 40u));
    EXPECT_EQ (points[1], std::make_pair (500u, 40u)) << "the hand-over goes from the loop's value";
    EXPECT_EQ (points[2], std::make_pair (500u, 100u)) << "to the live value";
    EXPECT_EQ (points.back(), std::make_pair (1200u, 40u)) << "and back to the loop below it";
    for (const auto& point : points)
        EXPECT_NE (point.first, 1000u);
}

TEST (LooperOverdub, AFullCopyEndsTheNotesItHasHeard)
{
    // 512 short notes fill the loop's 4096 bytes; the copy stops at 4032 bytes in use.
    LoopBuilder loop;
    for (uint32_t i = 0; i < 512; ++i)
        loop.note (i * 3, 1, static_cast<uint8_t> (40 + i % 40), 100, 0, 1);
    ASSERT_EQ (loop.size(), 4096u);
    startOverdub (loop);
    const auto heard = drive (0, {}, 0, bar - 1);

    const auto& copy = looper::state().slots[looper::state().spareSlot];
    EXPECT_LE (copy.writeIndex, 4096u);
    EXPECT_LT (only (heard, 0x90).size(), 512u) << "what the copy cannot take is not heard";
    EXPECT_EQ (only (heard, 0x90).size(), only (heard, 0x80).size()) << "but no heard note is left sounding";
    for (const auto& e : storedEvents (copy))
        EXPECT_EQ (e.duration, 1);
}

TEST (LooperOverdub, ArmingIsRefusedWhereItCannotWork)
{
    LoopBuilder loop;
    loop.note (0, 1, 60, 100, 0, 10);

    loadLoop (0, loop.bytes, 0);
    EXPECT_FALSE (looper::looperStartOverdub (0)) << "no loop length";

    loadLoop (0, loop.bytes, 1);
    EXPECT_FALSE (looper::looperStartOverdub (looper::spareLoopId));
    looper::looperStartLoop (0);
    EXPECT_FALSE (looper::looperStartOverdub (0)) << "already playing";

    loadLoop (0, loop.bytes, 1);
    loadLoop (1, loop.bytes, 1, false);
    EXPECT_TRUE (looper::looperStartOverdub (0));
    EXPECT_FALSE (looper::looperStartOverdub (1)) << "one overdub at a time";

    // Stopping keeps the loop playing from its last complete pass.
    drive (0, {}, 0, bar + 5);
    EXPECT_TRUE (looper::looperStopOverdub (0));
    const auto after = drive (0, {}, bar + 6, 3 * bar - 1);
    EXPECT_EQ (only (after, 0x90).size(), 1u);
    EXPECT_EQ (findSlot (looper::spareLoopId)->writeIndex, 0u);
}

TEST (LooperOverdub, ASecondOverdubAfterTheSlotsAreSetUpAgainUsesTheSpare)
{
    // After a swap the spare is slot 0; setting the slots up again gives slot 4 loop id 4 again.
    LoopBuilder loop;
    loop.note (100, 1, 60, 100, 0, 10);
    startOverdub (loop);
    drive (0, {}, 0, bar);
    ASSERT_NE (looper::state().spareSlot, 4);

    looper::looperResetSlots();
    loadLoop (0, loop.bytes, 1, false);
    ASSERT_TRUE (looper::looperStartOverdub (0));
    const auto heard = drive (0, {}, 0, bar - 1);
    EXPECT_EQ (only (heard, 0x90), (std::vector<Message> { { 100, 0x91, 60, 100 } })) << "the loop itself is not the spare";
    EXPECT_EQ (notesOf (storedEvents (looper::state().slots[looper::state().spareSlot])).size(), 1u);
}
