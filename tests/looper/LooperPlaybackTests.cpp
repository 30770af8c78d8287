/*
 * Plays hand-built loops and compares the messages sent, with their ticks, against exact lists or
 * limits. Apart from the direct check of the rounding function, a test fills a LoopBuilder, passes
 * it to startLoop, which loads it as loop 0, sets the slot's options and starts it, and then has
 * run drive a span of ticks and return what was heard. The looper's state is global, so the load
 * has to come before the options, and both before the start.
 */
#include "looper/Looper.h"
#include "looper/LooperPlayback.h"

#include "looper/LoopBuilder.h"

#include <gtest/gtest.h>

using namespace looptest;
using looper::findSlot;

namespace
{
    constexpr uint32_t bar = 1920;

    // No test here passes thicken, so they all play with thickenerMode 1; quantMode stays 0 except
    // in the grid test.
    void startLoop (uint32_t loopId, const LoopBuilder& loop, uint16_t nBars, uint32_t quantMode = 0, bool thicken = true)
    {
        loadLoop (loopId, loop.bytes, nBars);
        auto* slot = findSlot (loopId);
        slot->config.quantMode = quantMode;
        slot->thickenerMode = thicken ? 1 : 0;
        looper::looperStartLoop (loopId);
    }
}

TEST (LooperPlayback, NoteOverTheLoopEndIsReleasedAfterTheWrap)
{
    // Two bars are 3840 ticks: the note has 40 ticks before the loop end and the other 60 after
    // it, so its release falls at position 60 of the next pass.
    LoopBuilder loop;
    loop.note (3800, 0, 60, 100, 0, 100);
    startLoop (0, loop, 2);

    // The start sounds it too: at loop time 0 it is still sounding from the end of the loop.
    const std::vector<Message> expected {
        { 0, 0x90, 60, 100 }, { 60, 0x80, 60, 0 }, { 3800, 0x90, 60, 100 }, { 3840 + 60, 0x80, 60, 0 }
    };
    EXPECT_EQ (run (0, 0, 3840 + 100), expected);
}

TEST (LooperPlayback, NoteAsLongAsTheLoopIsStillReleased)
{
    // Hand-made loops may hold a duration of the whole loop or more: such a note ends one tick
    // before it would begin again instead of sounding for ever.
    struct Case { uint32_t start; uint16_t duration; };
    // The third note ends exactly at the loop end (100 + 1820 = 1920), while the last has the
    // longest duration 16 bits can hold, over 34 passes of this loop.
    const Case cases[] { { 0, 1920 }, { 100, 1920 }, { 100, 1820 }, { 1900, 65535 } };

    for (const auto& c : cases)
    {
        LoopBuilder loop;
        loop.note (c.start, 0, 60, 100, 0, c.duration);
        startLoop (0, loop, 1);

        const auto messages = run (0, 0, 3 * bar);
        ASSERT_GE (only (messages, 0x90).size(), 3u) << c.start << " " << c.duration;
        // One pitch on one channel has to alternate strictly: even entries are note ons, odd ones
        // note offs. Two note ons in a row would mean the note was begun again while still
        // sounding.
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ (messages[i].status, i % 2 == 0 ? 0x90 : 0x80)
                << "released before it sounds again: " << c.start << " " << c.duration << ", " << messages[i];
    }
}

TEST (LooperPlayback, FifthNoteAtOnceFreesAllFourVoices)
{
    LoopBuilder loop;
    for (uint8_t n = 0; n < 5; ++n)
        loop.note (10, 4, static_cast<uint8_t> (60 + n), 100, 0, 500);
    startLoop (0, loop, 1);

    // The fifth note does not replace just one voice: all four are released before it sounds, in
    // the same tick. At 510 only note 64 is released, as the cut notes must not get a second note
    // off.
    const std::vector<Message> expected {
        { 10, 0x94, 60, 100 }, { 10, 0x94, 61, 100 }, { 10, 0x94, 62, 100 }, { 10, 0x94, 63, 100 },
        { 10, 0x84, 60, 0 },   { 10, 0x84, 61, 0 },   { 10, 0x84, 62, 0 },   { 10, 0x84, 63, 0 },
        { 10, 0x94, 64, 100 },
        { 510, 0x84, 64, 0 },
    };
    EXPECT_EQ (run (0, 0, 1000), expected);
}

TEST (LooperPlayback, QuantisedNotesComeOutOnTheGridWithSwingOnOddSteps)
{
    struct Case { uint32_t quantMode; std::vector<uint32_t> onTicks; };
    const Case cases[] {
        { 1, { 0, 1, 119 } },      // the look-ahead takes the note at 60 one step later
        { 2, { 0, 1, 134 } },
    };

    for (const auto& c : cases)
    {
        LoopBuilder loop;
        // The three notes lie just before, on and just after the middle of a 120-tick step, and
        // each has its own channel.
        loop.note (59, 0, 60, 100, 0, 30).note (60, 1, 62, 100, 0, 30).note (61, 2, 64, 100, 0, 30);
        startLoop (0, loop, 1, c.quantMode);

        std::vector<uint32_t> secondPass;
        // Only the second pass is judged; taking off one bar turns its ticks into loop positions.
        for (const auto& m : only (run (0, 0, 2 * bar - 1), 0x90))
            if (m.tick >= bar)
                secondPass.push_back (m.tick - bar);
        EXPECT_EQ (secondPass, c.onTicks) << "quantMode " << c.quantMode;
    }
}

TEST (LooperPlayback, QuantiseTickRoundsToTheGridOneTickEarly)
{
    struct Case { uint32_t grid, mode, time, expected; };
    // Time 61 rounds up to step 1 at 120 and comes out one tick early, at 119; mode 2 adds 15
    // ticks to that odd step, giving 134. Exactly half a step, 60, rounds down. Position 0 stays 0
    // instead of going below it, and a grid of 0 returns the time unchanged.
    const Case cases[] {
        { 120, 1, 59, 0 }, { 120, 1, 60, 0 }, { 120, 1, 61, 119 }, { 120, 2, 61, 134 },
        { 120, 2, 181, 239 },     // step 2 is even: no swing
        { 120, 1, 0, 0 }, { 0, 1, 77, 77 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (looper::looperQuantiseTick (c.grid, c.mode, c.time), c.expected) << c.grid << " " << c.mode << " " << c.time;
}

TEST (LooperPlayback, ControllerOfAChannelWithoutANoteIsNotSent)
{
    struct Case { const char* name; bool noteAtSameTime; bool sent; };
    const Case cases[] { { "alone", false, false }, { "a note of its channel follows at once", true, true } };

    for (const auto& c : cases)
    {
        LoopBuilder loop;
        // The long note on channel 1 shows that a note on some other channel is not enough to let
        // channel 3's controller through.
        loop.note (0, 1, 50, 100, 0, 1000).control (6, 100, 3, 64);
        // The note is added after the controller at the same tick, so the controller is met first
        // and has to be sent because of a note that is still to come.
        if (c.noteAtSameTime)
            loop.note (100, 3, 60, 100, 0, 10);
        startLoop (0, loop, 1);

        const auto controllers = only (run (0, 0, 200), 0xB0);
        EXPECT_EQ (controllers.size(), c.sent ? 1u : 0u) << c.name;
    }
}

TEST (LooperPlayback, BendsAThousandTicksApartAreInterpolatedAndThreeThousandApartAreNot)
{
    struct Case { uint32_t gap; bool interpolated; };
    const Case cases[] { { 1000, true }, { 3000, false } };

    for (const auto& c : cases)
    {
        LoopBuilder loop;
        // The note is longer than the two-bar loop, so it keeps channel 2 sounding from 10 to the
        // end of the run; without it the bends would not be sent at all.
        loop.note (10, 2, 60, 100, 0, 6000).bend (100, 2, 0).bend (100 + c.gap, 2, 16000);
        startLoop (0, loop, 2);

        const auto bends = only (run (0, 0, 100 + c.gap), 0xE0);
        ASSERT_GE (bends.size(), 2u);
        EXPECT_EQ (bends.front().tick, 100u);
        EXPECT_EQ (bends.back().tick, 100 + c.gap);
        // A bend value is 14 bits, low seven first: 16000 is 0 in data1 and 125 in data2, as 125 x
        // 128 = 16000.
        EXPECT_EQ (bends.back().data1 | (bends.back().data2 << 7), 16000);

        if (! c.interpolated)
        {
            EXPECT_EQ (bends.size(), 2u) << c.gap;
            continue;
        }

        EXPECT_GT (bends.size(), 10u);
        int previous = 0;
        // The first and last bends are the stored points, so the loop covers just the values made
        // between them. At 20 ticks or more apart there is room for at most 49 in 1000 ticks.
        for (size_t i = 1; i + 1 < bends.size(); ++i)
        {
            EXPECT_GE (bends[i].tick - bends[i - 1].tick, 20u) << "at most one every 20 ticks";
            const int value = bends[i].data1 | (bends[i].data2 << 7);
            EXPECT_GT (value, previous) << "each one a new value on the way up";
            EXPECT_LT (value, 16000);
            previous = value;
        }
    }
}

TEST (LooperPlayback, InterpolationSendsOnlyChangedValues)
{
    // From 10 to 20 over 1000 ticks: a new rounded value about every 100 ticks, not one every 20.
    LoopBuilder loop;
    // No note is needed here, unlike on channel 3 above: channel 0 controllers are sent without
    // one.
    loop.control (6, 100, 0, 10).control (6, 1100, 0, 20);
    startLoop (0, loop, 1);

    const auto controllers = only (run (0, 0, 1100), 0xB0);
    ASSERT_GE (controllers.size(), 2u);
    EXPECT_EQ (controllers.front(), (Message { 100, 0xB0, 1, 10 }));
    EXPECT_EQ (controllers.back(), (Message { 1100, 0xB0, 1, 20 }));

    const auto between = controllers.size() - 2;
    // Rising by one from 10, nine values (11 to 19) lie between the points. Ten are allowed
    // because rounding may reach 20 before tick 1100, and eight leave room for one value less.
    EXPECT_GE (between, 8u);
    EXPECT_LE (between, 10u);
    for (size_t i = 1; i + 1 < controllers.size(); ++i)
        EXPECT_EQ (controllers[i].data2, controllers[i - 1].data2 + 1) << "at tick " << controllers[i].tick;
}

TEST (LooperPlayback, SeekResoundsRecentNotesAndHoldsOlderOnesSilently)
{
    LoopBuilder loop;
    loop.note (500, 0, 50, 90, 0, 1000).note (900, 0, 55, 80, 0, 500).note (1200, 0, 57, 70, 0, 10);
    startLoop (0, loop, 1);

    looper::looperSeek (*findSlot (0), 1000);
    // The position is set to the tick before the run begins, so that 1000 is the next one played.
    looper::state().loops[0].position = 999;

    const std::vector<Message> expected {
        { 1000, 0x90, 55, 80 },     // began 100 ticks before: sounds again
        { 1200, 0x90, 57, 70 },
        { 1210, 0x80, 57, 0 },
        { 1400, 0x80, 55, 0 },
        { 1500, 0x80, 50, 0 },      // held silently since 500: its note off still comes
    };
    EXPECT_EQ (run (0, 1000, 1600), expected);
}
