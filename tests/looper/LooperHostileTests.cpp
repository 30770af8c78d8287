#include "looper/Looper.h"
#include "looper/LooperPlayback.h"

#include "looper/LoopBuilder.h"

#include <gtest/gtest.h>

using namespace looptest;
using looper::findSlot;

// Loop memory from song files is not to be trusted: every scan stops at an event cut off by
// writeIndex or of an unknown kind, and nothing is ever written past the caller's room.

TEST (LooperHostile, EventsCutOffOrOfUnknownKindEndPlaybackThere)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; };

    LoopBuilder twoNotes;
    twoNotes.note (0, 0, 60, 100, 0, 50).control (6, 5, 0, 3).note (10, 0, 62, 100, 0, 50);
    auto cut = twoNotes.bytes;
    cut.resize (cut.size() - 3);             // the second note runs past writeIndex

    LoopBuilder unknown;
    unknown.note (0, 0, 60, 100, 0, 50).control (6, 5, 0, 3);
    unknown.bytes.insert (unknown.bytes.end(), { 0x0C, 5, 0 });
    unknown.lastTime += 5;
    unknown.note (10, 0, 62, 100, 0, 50);

    const Case cases[] { { "note across writeIndex", cut }, { "unknown kind", unknown.bytes } };

    for (const auto& c : cases)
    {
        for (uint32_t quantMode : { 0u, 1u })
        {
            loadLoop (0, c.bytes, 1);
            findSlot (0)->config.quantMode = quantMode;
            looper::looperStartLoop (0);
            testing::internal::CaptureStdout();
            looper::looperPrintLoopInfo (0);
            EXPECT_NE (testing::internal::GetCapturedStdout().find ("MIDI CC at tick: 5"), std::string::npos);

            const auto ons = only (run (0, 0, 3 * 1920 - 1), 0x90);
            ASSERT_EQ (ons.size(), 3u) << c.name << ", quantMode " << quantMode;
            for (const auto& m : ons)
                EXPECT_EQ (m.data1, 60) << c.name << ", quantMode " << quantMode;
        }
    }
}

TEST (LooperHostile, ThousandControllersAtOneTickAllComeOutWithinTheRoom)
{
    LoopBuilder loop;
    for (int i = 0; i < 1024; ++i)
        loop.control (6, 10, 0, static_cast<uint8_t> (i % 128));
    ASSERT_EQ (loop.size(), 4096u);

    struct Case { uint32_t roomBytes; uint32_t lastTick; };
    const Case cases[] { { 4096, 10 }, { 30, 10 + 102 }, { 2, 0 } };

    for (const auto& c : cases)
    {
        loadLoop (0, loop.bytes, 1);
        looper::looperStartLoop (0);
        const auto messages = run (0, 0, 1900, c.roomBytes);

        if (c.roomBytes < 3)
        {
            EXPECT_TRUE (messages.empty());
            continue;
        }

        ASSERT_EQ (messages.size(), 1024u) << c.roomBytes;
        for (size_t i = 0; i < messages.size(); ++i)
            ASSERT_EQ (messages[i].data2, i % 128) << "in order, none lost";
        EXPECT_EQ (messages.front().tick, 10u);
        EXPECT_EQ (messages.back().tick, c.lastTick);
    }
}

TEST (LooperHostile, HeldNotesWaitForRoomInsteadOfBeingLost)
{
    LoopBuilder loop;
    for (uint8_t n = 0; n < 4; ++n)
        loop.note (10, 1, static_cast<uint8_t> (40 + n), 100, 0, 20);
    loadLoop (0, loop.bytes, 1);
    looper::looperStartLoop (0);

    const auto messages = run (0, 0, 100, 3);
    EXPECT_EQ (only (messages, 0x90).size(), 4u);
    EXPECT_EQ (only (messages, 0x80).size(), 4u);

    loadLoop (0, loop.bytes, 1);
    looper::looperStartLoop (0);
    run (0, 0, 20);
    looper::looperStopLoop (0);
    EXPECT_EQ (run (0, 21, 30, 6).size(), 4u) << "the stop request stays until every note is released";
}

TEST (LooperHostile, FiveNotesAtZeroNeverOverflowTheSeekOutput)
{
    LoopBuilder loop;
    for (uint8_t n = 0; n < 5; ++n)
        loop.note (0, 0, static_cast<uint8_t> (60 + n), 100, 0, 300);
    loadLoop (0, loop.bytes, 1);
    looper::looperStartLoop (0);

    EXPECT_LE (findSlot (0)->seekOutputBytes, 12u);

    // The fifth note takes the voices of the four before it; their note ons, still waiting,
    // cancel with their note offs.
    const std::vector<Message> expected { { 0, 0x90, 64, 100 }, { 300, 0x80, 64, 0 } };
    EXPECT_EQ (run (0, 0, 1000), expected);

    const auto secondPass = run (0, 1001, 1920 + 10);
    EXPECT_EQ (only (secondPass, 0x90).size(), 5u) << "on later passes all five play by the note-on rule";
}

TEST (LooperHostile, QuantiseLanesStepOverASixthChannel)
{
    LoopBuilder loop;
    for (uint8_t channel = 0; channel < 6; ++channel)
        loop.note (100, channel, static_cast<uint8_t> (60 + channel), 100, 0, 50);
    loadLoop (0, loop.bytes, 1);
    findSlot (0)->config.quantMode = 1;
    looper::looperStartLoop (0);

    const auto ons = only (run (0, 0, 2 * 1920 - 1), 0x90);
    ASSERT_EQ (ons.size(), 10u) << "five channels, two passes";
    for (const auto& m : ons)
        EXPECT_LT (m.status & 0x0F, 5);
}

TEST (LooperHostile, ShiftedControllerBeforeItsLaneOffsetGoesToZero)
{
    // On the second pass the lane still holds the offset of the note at 59 (moved to 0); the
    // controller at 10, shifted by it, would land before the loop start and block the lane.
    LoopBuilder loop;
    loop.control (6, 10, 0, 1).control (6, 20, 0, 2).note (59, 0, 60, 100, 0, 30);
    loadLoop (0, loop.bytes, 1);
    findSlot (0)->config.quantMode = 1;
    looper::looperStartLoop (0);

    run (0, 0, 1920 - 1);
    const auto later = run (0, 1920, 3 * 1920 - 1);
    const std::vector<Message> expected {
        { 1920, 0xB0, 1, 1 }, { 1920, 0xB0, 1, 2 }, { 1920, 0x90, 60, 100 }, { 1950, 0x80, 60, 0 },
        { 3840, 0xB0, 1, 1 }, { 3840, 0xB0, 1, 2 }, { 3840, 0x90, 60, 100 }, { 3870, 0x80, 60, 0 },
    };
    EXPECT_EQ (later, expected) << "the note plays on every pass";
}

TEST (LooperHostile, NoteFieldsOutOfRangeNeverBecomeStatusBytes)
{
    // A data byte of 0x80 or more would read as a status byte in the MIDI file.
    LoopBuilder loop;
    loop.note (0, 1, 200, 255, 255, 100).note (500, 1, 0x80, 0x90, 0xF0, 100);

    // The first from the seek output, the second by plain playback.
    loadLoop (0, loop.bytes, 1);
    looper::looperStartLoop (0);
    const auto played = run (0, 0, 1919);
    EXPECT_EQ (only (played, 0x90).size(), 2u);
    EXPECT_EQ (only (played, 0x80).size(), 2u);
    for (const auto& m : played)
    {
        EXPECT_LT (m.data1, 0x80) << m;
        EXPECT_LT (m.data2, 0x80) << m;
    }
}
