/*
 * Pins the looper's basic rules: which MIDI message an event becomes and at which tick, how
 * starting, wrapping and stopping behave, and what loading accepts. Most tests build a loop, load
 * and start it, then compare the messages of a tick range with a written-out list. Ranges continue
 * from one run() call to the next, because the loop's position lives in the looper and not in the
 * helper. The remaining tests call the looper directly for its limits, its rounding and its text
 * dump.
 */
#include "looper/Looper.h"
#include "looper/LooperPlayback.h"

#include "looper/LoopBuilder.h"

#include <gtest/gtest.h>

using namespace looptest;
using looper::findSlot;

namespace
{
    // Ticks in one bar; a two-bar loop reports a length of 3840.
    constexpr uint32_t bar = 1920;

    // The mode is set after loadLoop, which initialises the looper first, and before the start.
    // Tests that expect controllers in their output pass false.
    void startLoop (uint32_t loopId, const LoopBuilder& loop, uint16_t nBars, bool thicken = true)
    {
        loadLoop (loopId, loop.bytes, nBars);
        findSlot (loopId)->thickenerMode = thicken ? 1 : 0;
        looper::looperStartLoop (loopId);
    }
}

TEST (LooperCore, EachEventKindPlaysItsMessageAtItsTime)
{
    // A note on channel 5 keeps the gate open for the controllers of channel 5.
    LoopBuilder loop;
    loop.note (10, 5, 60, 100, 33, 1000)
        .control (4, 100, 5, 70)
        .bend (200, 5, 0x2345)
        .control (6, 300, 5, 11)
        .control (7, 400, 5, 22)
        .control (8, 500, 5, 33)
        .timeOnly (600)
        .control (6, 700, 5, 44);
    // Guards the layout itself: 37 bytes in total, counting the header of each event.
    ASSERT_EQ (loop.size(), 8u + 4 + 6 + 4 + 4 + 4 + 3 + 4);

    startLoop (2, loop, 1, false);
    const auto messages = run (2, 0, bar - 1);

    // Kind 4 comes out as channel pressure, 5 as pitch bend, and 6, 7, 8 as controllers 1, 74, 75.
    // The bend is split into 7-bit halves, low one first: 0x2345 gives 0x45 and 0x46. The note off
    // falls at 10 + 1000 with its own velocity, 33.
    const std::vector<Message> expected {
        { 10, 0x95, 60, 100 },
        { 100, 0xD5, 70, 0 },
        { 200, 0xE5, 0x2345 & 0x7F, (0x2345 >> 7) & 0x7F },
        { 300, 0xB5, 1, 11 },
        { 400, 0xB5, 74, 22 },
        { 500, 0xB5, 75, 33 },
        { 700, 0xB5, 1, 44 },       // the time-only event's delta counts
        { 1010, 0x85, 60, 33 },
    };
    EXPECT_EQ (messages, expected);
}

TEST (LooperCore, ATickGivenTwiceYieldsNothingTheSecondTime)
{
    LoopBuilder loop;
    loop.note (5, 0, 60, 100, 0, 10);
    startLoop (0, loop, 1);

    // The note at 5 sounds when tick 5 is first given; repeating that tick must not sound it
    // again.
    EXPECT_TRUE (run (0, 0, 4).empty());
    EXPECT_EQ (run (0, 5, 5).size(), 1u);
    EXPECT_TRUE (run (0, 5, 5).empty());
}

TEST (LooperCore, ZeroBarsOrZeroSongBarsGiveSilence)
{
    LoopBuilder loop;
    loop.note (0, 0, 60, 100, 0, 100).note (500, 0, 62, 100, 0, 100);

    startLoop (0, loop, 0);
    EXPECT_EQ (looper::looperGetLoopLength (0), 0u);
    EXPECT_TRUE (run (0, 0, 2 * bar).empty()) << "nBars 0";

    loadLoop (0, loop.bytes, 1);
    // This has to come after loadLoop, whose loop info raises the song to one bar, and before the
    // start, since a playing slot makes the call fail.
    ASSERT_TRUE (looper::looperSetSongBars (0));
    looper::looperStartLoop (0);
    EXPECT_FALSE (looper::looperSetSongBars (1)) << "refused while a slot plays";
    EXPECT_TRUE (run (0, 0, 2 * bar).empty()) << "songBars 0";
}

TEST (LooperCore, StartSoundsNotesAtZeroAndControllersAtZeroWaitForTheSecondPass)
{
    LoopBuilder loop;
    loop.control (6, 0, 0, 50).note (0, 0, 60, 100, 0, 100);
    startLoop (0, loop, 1, false);

    // The range runs just past the wrap at 1920, to show both the start and the second pass.
    const auto messages = run (0, 0, bar + 1);
    // The start sounds the note at 0 but leaves out the controller at 0. After the wrap both play,
    // in memory order.
    const std::vector<Message> expected {
        { 0, 0x90, 60, 100 },
        { 100, 0x80, 60, 0 },
        { bar, 0xB0, 1, 50 },
        { bar, 0x90, 60, 100 },
    };
    EXPECT_EQ (messages, expected);
}

TEST (LooperCore, TwoBarLoopPlaysTwiceAndIsBackAtZeroAfterTwoBars)
{
    LoopBuilder loop;
    loop.note (100, 1, 64, 90, 10, 50).note (3000, 1, 67, 80, 20, 400);
    startLoop (0, loop, 2);
    EXPECT_EQ (looper::looperGetLoopLength (0), 3840u);

    std::vector<Message> firstPass, secondPass;
    // 7679 is the last tick of the second pass. Ticks are folded by the loop length, so 3940
    // becomes 100 and both passes can be held against one list.
    for (const auto& m : run (0, 0, 7679))
        (m.tick < 3840 ? firstPass : secondPass).push_back ({ m.tick % 3840, m.status, m.data1, m.data2 });

    const std::vector<Message> expected {
        { 100, 0x91, 64, 90 }, { 150, 0x81, 64, 10 }, { 3000, 0x91, 67, 80 }, { 3400, 0x81, 67, 20 },
    };
    EXPECT_EQ (firstPass, expected);
    EXPECT_EQ (secondPass, expected);

    // 7680 is two full lengths of 3840, so the position must be exactly 0, with no drift.
    run (0, 7680, 7680);
    EXPECT_EQ (looper::state().loops[0].position, 0u);
}

TEST (LooperCore, StopThenOneTickGivesOnlyTheNoteOffsOfSoundingNotes)
{
    LoopBuilder loop;
    loop.note (0, 2, 60, 100, 7, 1000).note (10, 3, 48, 100, 9, 1000).control (6, 20, 2, 5).note (30, 2, 72, 100, 0, 1000);
    startLoop (1, loop, 1);
    // By tick 15 the notes at 0 and 10 sound; the controller at 20 and the note at 30 are still
    // ahead and must never be heard.
    ASSERT_EQ (only (run (1, 0, 15), 0x90).size(), 2u);

    // Stopping emits nothing by itself. The next tick processed releases the held notes, each with
    // its own off velocity, long before their durations end.
    looper::looperStopLoop (1);
    const auto messages = run (1, 16, 16);
    const std::vector<Message> expected { { 16, 0x82, 60, 7 }, { 16, 0x83, 48, 9 } };
    EXPECT_EQ (messages, expected);
    EXPECT_TRUE (run (1, 17, 100).empty());
}

TEST (LooperCore, LoadAcceptsAWholeMemoryAndRefusesOneByteMore)
{
    looper::looperInit();
    // One byte longer than the memory, so that the pointer is good for the length asked for in the
    // refused call as well.
    std::vector<uint8_t> bytes (4097, 0x5A);

    EXPECT_TRUE (looper::looperLoadEvents (0, 4096, bytes.data()));
    EXPECT_EQ (findSlot (0)->memory[4095], 0x5A);

    // A different fill value makes even a partial copy visible in the slot.
    std::vector<uint8_t> other (4097, 0x11);
    EXPECT_FALSE (looper::looperLoadEvents (0, 4097, other.data()));
    EXPECT_EQ (findSlot (0)->memory[0], 0x5A) << "a refused load leaves the memory unchanged";

    EXPECT_FALSE (looper::looperLoadEvents (9, 4, bytes.data())) << "no slot has id 9";
}

TEST (LooperCore, LoopInfoIsRefusedWhilePlayingAndBeyondTheMemory)
{
    looper::looperInit();
    looper::LoopInfo info;
    info.writeIndex = 4096;
    info.nBars = 3;
    EXPECT_TRUE (looper::looperSetLoopInfo (0, info));
    EXPECT_EQ (looper::looperSongBars(), 3u);

    info.writeIndex = 4097;
    EXPECT_FALSE (looper::looperSetLoopInfo (0, info));
    info.writeIndex = 5000;
    EXPECT_FALSE (looper::looperSetLoopInfo (0, info));
    EXPECT_EQ (findSlot (0)->writeIndex, 4096u);

    // A write index of 0 is acceptable in itself, so the refusals that follow can only come from
    // the loop playing. The same info is taken again right after the stop.
    info.writeIndex = 0;
    looper::looperStartLoop (0);
    EXPECT_FALSE (looper::looperSetLoopInfo (0, info));
    EXPECT_FALSE (looper::looperLoadEvents (0, 1, reinterpret_cast<const uint8_t*> ("x")));
    looper::looperStopLoop (0);
    EXPECT_TRUE (looper::looperSetLoopInfo (0, info));

    // The song keeps the longest loop seen: 3 bars, then 1, stays at 3, which is 5760 ticks.
    info.nBars = 1;
    EXPECT_TRUE (looper::looperSetLoopInfo (1, info));
    EXPECT_EQ (looper::looperSongBars(), 3u) << "songBars only grows";
    EXPECT_EQ (looper::looperGetSongLength(), 3u * bar);
}

TEST (LooperCore, RoundfTakesHalvesUpwards)
{
    // Halves go towards positive infinity, as in floor (x + 0.5): -2.5 gives -2, where std::round
    // would give -3.
    struct Case { float x, rounded; };
    const Case cases[] { { -0.5f, 0.0f }, { 0.5f, 1.0f }, { -2.5f, -2.0f }, { 2.5f, 3.0f }, { 1.49f, 1.0f }, { -1.51f, -2.0f } };
    for (const auto& c : cases)
        EXPECT_EQ (looper::roundf (c.x), c.rounded) << c.x;
}

TEST (LooperCore, DumpListsConfigurationAndEventsUpToAnUnknownKind)
{
    LoopBuilder loop;
    loop.note (5, 3, 60, 100, 40, 480).bend (10, 1, 9000).control (4, 20, 2, 7).control (7, 30, 0, 8);
    // The delta is 0, so `lastTime` needs no adjustment before the next note.
    loop.bytes.insert (loop.bytes.end(), { 0x03, 0, 0 });     // kind 3 has no size
    loop.note (40, 0, 61, 1, 1, 1);
    loadLoop (1, loop.bytes, 1);

    testing::internal::CaptureStdout();
    looper::looperPrintLoopInfo (1);
    const auto text = testing::internal::GetCapturedStdout();

    // Offsets follow the event sizes: 8 + 6 + 4 + 4 puts the unknown kind at 22. The 33 bytes are
    // below one percent of 4096 and print as 0. Pressure is listed as a CC with number 255.
    const char* expectedParts[] {
        "\r\n\r\n***** INFO FOR LOOP ID 1 *****\r\n\r\n\t Using 33 of 4096 bytes of looper memory available (0 %)\r\n\r\n",
        "\t\tcc_error_limit: 1000\r\n\t\tpbend_error_limit: 25000\r\n",
        "\t\tnoteStartWindow: 240\r\n\r\n\r\n",
        "MemIdx = 0 - MIDI Note at tick 5, channel 3, note 60, duration 480, von 100, voff 40\r\n",
        "MemIdx = 8 - MIDI Pitch Bend at tick: 10, channel: 1, PBend Val: 9000\r\n",
        "MemIdx = 14 - MIDI CC at tick: 20, channel: 2, CC Num: 255, CC Val: 7\r\n",
        "MemIdx = 18 - MIDI CC at tick: 30, channel: 0, CC Num: 74, CC Val: 8\r\n",
        "MemIdx = 22 - ERROR - UNKNOWN EVT 3\r\n",
    };
    for (const auto* part : expectedParts)
        EXPECT_NE (text.find (part), std::string::npos) << part;
    // 25 is where the note after the 3-byte unknown event starts. With no size known for kind 3,
    // the listing cannot step over it.
    EXPECT_EQ (text.find ("MemIdx = 25"), std::string::npos) << "the listing ends at the unknown kind";
    EXPECT_EQ (text.find ("note 61"), std::string::npos);
}
