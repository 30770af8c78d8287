/*
 * Feeds timed MIDI input to loop 0 and checks what its slot then holds: event times, durations,
 * raw bytes and the write index. The record helper sets the loop length, arms recording, drives
 * the ticks and disarms again, after which stored reads the memory back as events. A test that
 * needs other settings inits the looper itself, makes them and passes init as false. The memory
 * limit is tried by calling looperRecordInput directly, and the last test plays a recording back
 * to compare it with its input.
 */
#include "looper/Looper.h"
#include "looper/LooperOverdub.h"
#include "looper/LooperRecord.h"

#include "looper/LoopBuilder.h"

#include <gtest/gtest.h>

using namespace looptest;
using looper::findSlot;

namespace
{
    /** Records into loop 0 (nBars bars, memory empty): each input is queued just before its
        tick, and the tick drains it at the loop's position. */
    void record (const std::vector<Input>& inputs, uint16_t nBars, uint32_t lastTick, bool init = true)
    {
        // With init false the caller has already run looperInit and changed settings after it, so
        // it must not run again here.
        if (init)
            looper::looperInit();
        looper::LoopInfo info;
        // With 0 bars the loop has no length and event times run on without a wrap, which the
        // tests lasting 6000 and 140010 ticks rely on.
        info.nBars = nBars;
        ASSERT_TRUE (looper::looperSetLoopInfo (0, info));
        ASSERT_TRUE (looper::looperSetRecording (0, true));
        drive (0, inputs, 0, lastTick);
        ASSERT_TRUE (looper::looperSetRecording (0, false));
    }

    std::vector<Stored> stored()    { return storedEvents (*findSlot (0)); }
}

TEST (LooperRecord, FirstEventStartsTheLoopWhenSilenceAtTheStartIsNotKept)
{
    struct Case { uint8_t allowSilenceStart; uint16_t firstDelta; };
    const Case cases[] { { 0, 0 }, { 1, 500 } };

    for (const auto& c : cases)
    {
        looper::looperInit();
        findSlot (0)->config.allowRecordingSilenceStart = c.allowSilenceStart;
        record ({ { 500, 0x90, 60, 100 }, { 700, 0x80, 60, 0 } }, 0, 800, false);

        const auto* slot = findSlot (0);
        // The note on and its note off make a single 8-byte event: the release adds no event but
        // fills in the duration, 700 - 500 = 200. Delta and duration are stored low byte first.
        ASSERT_EQ (slot->writeIndex, 8u);
        EXPECT_EQ (slot->memory[1] | (slot->memory[2] << 8), c.firstDelta);
        EXPECT_EQ (slot->memory[6] | (slot->memory[7] << 8), 200) << "duration";
        // The 500 ticks of silence are kept in one place or the other: as the first delta with a
        // start time of 0, or as the start time with a delta of 0.
        EXPECT_EQ (slot->recordStartTime, c.allowSilenceStart ? 0u : 500u);
    }
}

TEST (LooperRecord, AChannelZeroControllerCannotBeginALoop)
{
    // The same controller comes before and after the note; the one at 10 is dropped because
    // nothing is stored yet, the one at 30 is kept.
    record ({ { 10, 0xB0, 1, 64 }, { 20, 0x91, 60, 100 }, { 30, 0xB0, 1, 65 } }, 0, 40);

    const auto events = stored();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].kind, 0);
    EXPECT_EQ (events[0].time, 20u);
    EXPECT_EQ (events[1].kind, 6);
    EXPECT_EQ (events[1].time, 30u);
}

TEST (LooperRecord, NotesHeldOverTheLoopEndGetTheirWrappedDuration)
{
    struct Case { uint32_t offPosition; uint16_t duration; };
    // Released at 100 in the next pass, the note lasts 120 ticks to the loop end plus 100.
    // Released exactly at position 0 it gets 119, not 120, and so ends at 1919, the last position
    // of its own pass. The release at 1900 does not wrap.
    const Case cases[] { { 100, 220 }, { 0, 119 }, { 1900, 100 } };

    for (const auto& c : cases)
    {
        // Positions before the note's start can only be reached in the next pass, so a bar is
        // added to get the input tick.
        const uint32_t offTick = c.offPosition < 1800 ? 1920 + c.offPosition : c.offPosition;
        record ({ { 1800, 0x90, 60, 100 }, { offTick, 0x80, 60, 33 } }, 1, offTick);

        const auto events = stored();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].duration, c.duration) << "released at " << c.offPosition;
        EXPECT_EQ (findSlot (0)->memory[5], 33) << "release velocity";
    }
}

TEST (LooperRecord, ThinnerStoresByItsMode)
{
    // Controller A of channel 1 every 10 ticks: constant, or one step from 64 to 65 at 1000.
    auto stream = [] (bool step)
    {
        // Channel 1 matters: a channel 0 controller could not begin the loop, and there is no note
        // here to do so.
        std::vector<Input> inputs;
        for (uint32_t t = 10; t <= 6000; t += 10)
            inputs.push_back ({ t, 0xB1, 1, static_cast<uint8_t> (step && t >= 1000 ? 65 : 64) });
        return inputs;
    };

    struct Case { uint32_t mode; bool step; std::vector<uint32_t> pointTimes; };
    // Mode 0 stores nothing, and mode 2 stores a point as soon as the value changes. Mode 1 waits
    // until the error passes the limit: at 3860 it is 1930 - 926 = 1004, while at 3850 it was
    // still 999.
    const Case cases[] {
        { 0, false, {} },
        { 0, true, {} },
        { 1, false, { 10 } },
        // The area counts from the last thinning (tick 0): at t it is 64 + 64 x 990 + 65 x (t - 990)
        // against the line's 64.5 x t, an error of |926 - t / 2|, past 1000 first at 3860.
        { 1, true, { 10, 3860 } },
        { 2, false, { 10 } },
        { 2, true, { 10, 1000 } },
    };

    for (const auto& c : cases)
    {
        looper::looperInit();
        looper::looperThinnerInit (1000.0f, 25000.0f, c.mode);
        record (stream (c.step), 0, 6000, false);

        std::vector<uint32_t> times;
        for (const auto& e : stored())
        {
            EXPECT_EQ (e.kind, 6);
            times.push_back (e.time);
        }
        EXPECT_EQ (times, c.pointTimes) << "mode " << c.mode << (c.step ? ", step" : ", constant");
    }
}

TEST (LooperRecord, BatchesThatDoNotFitAreRefusedWhole)
{
    struct Case { uint32_t writeIndex; uint32_t notes; uint32_t pressures; bool stored; };
    // Two limits apply. A batch may not begin beyond 4032, which refuses even one pressure at
    // 4033, and it may not end beyond 4096. The 64 bytes are thus kept free from where a batch
    // begins, and a batch begun in time may use them: 4000 + 12 x 8 = 4096 fits, 4001 + 96 does
    // not.
    const Case cases[] {
        { 4032, 0, 1, true },
        { 4033, 0, 1, false },      // the last 64 bytes stay free
        { 4000, 12, 0, true },      // 96 bytes: exactly up to 4096
        { 4001, 12, 0, false },
        { 3000, 1, 1, true },
    };

    for (const auto& c : cases)
    {
        looper::looperInit();
        looper::LoopInfo info;
        // The index alone makes the memory count as this full; no events are put there.
        info.writeIndex = c.writeIndex;
        info.nBars = 1;
        ASSERT_TRUE (looper::looperSetLoopInfo (0, info));
        ASSERT_TRUE (looper::looperSetRecording (0, true));

        uint8_t batch[16][3] {};
        uint32_t count = 0;
        for (uint32_t i = 0; i < c.notes; ++i, ++count)
        {
            batch[count][0] = 0x90 | (i % 4);
            batch[count][1] = static_cast<uint8_t> (40 + i);
            batch[count][2] = 100;
        }
        for (uint32_t i = 0; i < c.pressures; ++i, ++count)
        {
            // Channel pressure has one data byte, so the third byte stays 0 from the
            // initialisation.
            batch[count][0] = 0xD2;
            batch[count][1] = 50;
        }

        const auto kept = looper::looperRecordInput (0, 100, batch, count);
        EXPECT_EQ (kept > 0, c.stored) << c.writeIndex;
        // A refused batch leaves the index where it was, so no part of it has been stored.
        EXPECT_EQ (findSlot (0)->writeIndex, c.stored ? c.writeIndex + looper::looperBatchBytes (batch, count) : c.writeIndex)
            << c.writeIndex;
        EXPECT_LE (findSlot (0)->writeIndex, 4096u);
    }
}

TEST (LooperRecord, GapsBeyondSixteenBitsGoIntoTimeOnlyEvents)
{
    // A delta has two bytes and reaches 65535 at most; the gap of 140000 is more than twice that.
    // The last note is never released, yet it is in the memory once recording has stopped.
    record ({ { 10, 0x90, 60, 100 }, { 20, 0x80, 60, 0 }, { 10 + 140000, 0x90, 62, 90 } }, 0, 10 + 140000);

    const auto events = stored();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().time, 10u);
    EXPECT_EQ (events.back().kind, 0);
    EXPECT_EQ (events.back().value, 62u);
    EXPECT_EQ (events.back().time, 10u + 140000) << "the delta is carried, never wrapped";
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ (events[i].kind, 15);
}

TEST (LooperRecord, PhraseRecordedThenPlayedGivesTheSameNotes)
{
    // The controller at 500 lies inside the channel 2 note (480 to 900), as playback would not
    // send it without one. The two notes at 960 must also keep their order.
    const std::vector<Input> phrase {
        { 100, 0x90, 60, 100 }, { 400, 0x80, 60, 10 },
        { 480, 0x92, 64, 90 }, { 500, 0xB2, 74, 30 }, { 900, 0x82, 64, 20 },
        { 960, 0x90, 67, 80 }, { 960, 0x90, 71, 70 }, { 1500, 0x80, 67, 0 }, { 1700, 0x80, 71, 0 },
    };

    // Overdubbed once with no input, the copy plays the phrase again; its channel 2 is the
    // lowest output channel free when its note came, 1 (channel 0 stays 0).
    struct Case { const char* name; bool overdub; uint8_t channel2Becomes; };
    const Case cases[] { { "as recorded", false, 2 }, { "through an overdub pass", true, 1 } };

    for (const auto& c : cases)
    {
        record (phrase, 1, 1919);
        if (c.overdub)
        {
            ASSERT_TRUE (looper::looperStartOverdub (0));
            // Tick 1920 is position 0 of the next pass, where the slots swap, so loop 0 is the
            // finished copy before the overdub is stopped.
            drive (0, {}, 0, 1920);
            ASSERT_TRUE (looper::looperStopOverdub (0));
            looper::looperStopLoop (0);
            // One more tick is run after the stop and before the loop is started again from 0.
            drive (0, {}, 1921, 1921);
        }

        looper::looperStartLoop (0);
        std::vector<Message> played;
        for (const auto& m : run (0, 0, 1919))
            if ((m.status & 0xF0) == 0x90 || (m.status & 0xF0) == 0x80 || (m.status & 0xF0) == 0xB0)
                played.push_back (m);

        std::vector<Message> expected;
        for (const auto& in : phrase)
        {
            const uint8_t channel = (in.status & 0x0F) == 2 ? c.channel2Becomes : (in.status & 0x0F);
            // Release velocities are compared too, so the 10 and 20 of the note offs must survive
            // recording and the overdub copy.
            expected.push_back ({ in.tick, static_cast<uint8_t> ((in.status & 0xF0) | channel), in.data1, in.data2 });
        }
        EXPECT_EQ (played, expected) << c.name;
    }
}
