#include "comm/OutboundPacketSlot.h"

#include <gtest/gtest.h>

using Step = OutboundPacketSlot::Step;

namespace
{
    const std::uint8_t payload[] { 0x03, 0x07, 0x00, 0x07, 0x2E, 0xE0 };

    /** Drives a slot like the writer thread does, at the times it wakes, and notes what it did. */
    struct Writer
    {
        OutboundPacketSlot slot;
        std::vector<double> writeTimes;
        std::vector<std::pair<double, int>> timeouts;

        /** Runs every step due at `now`; returns the deadline it would then wait for (0 for none). */
        double runAt (double now)
        {
            for (;;)
            {
                const auto step = slot.next (now);

                switch (step.kind)
                {
                    case Step::write:          writeTimes.push_back (now); slot.written(); continue;
                    case Step::timedOut:       timeouts.push_back ({ now, step.sequenceNumber }); continue;
                    case Step::waitUntil:      return step.deadlineMs;
                    case Step::nothingPending: return 0.0;
                }
            }
        }

        /** Wakes at each deadline, just past it, as the writer does, until nothing is pending. */
        void runToTheEnd (double start)
        {
            for (auto deadline = runAt (start); deadline > 0.0;)
                deadline = runAt (deadline + 1.0);
        }
    };
}

TEST (OutboundPacketSlot, WithoutAReplyFiveWrites300MsApartThenTimeout)
{
    Writer writer;
    ASSERT_TRUE (writer.slot.load (42, payload, sizeof (payload), true, 1));
    writer.runToTheEnd (1000.0);

    ASSERT_EQ (writer.writeTimes.size(), 5u);
    for (size_t i = 1; i < writer.writeTimes.size(); ++i)
        EXPECT_DOUBLE_EQ (writer.writeTimes[i] - writer.writeTimes[i - 1], 301.0);

    ASSERT_EQ (writer.timeouts.size(), 1u);
    EXPECT_EQ (writer.timeouts[0].second, 42);
    EXPECT_DOUBLE_EQ (writer.timeouts[0].first - writer.writeTimes.front(), 1505.0);
    EXPECT_FALSE (writer.slot.isPending());
}

TEST (OutboundPacketSlot, ResendsOnlyAfterMoreThan300Ms)
{
    Writer writer;
    ASSERT_TRUE (writer.slot.load (1, payload, sizeof (payload), true, 2));
    writer.runAt (0.0);

    struct Case { double now; size_t writes; };
    const Case cases[] { { 100.0, 1 }, { 300.0, 1 }, { 300.5, 2 }, { 600.5, 2 }, { 601.0, 3 } };

    for (const auto& c : cases)
    {
        writer.runAt (c.now);
        EXPECT_EQ (writer.writeTimes.size(), c.writes) << "at " << c.now;
    }
}

TEST (OutboundPacketSlot, AReplyStopsTheResends)
{
    struct Case { const char* name; std::uint8_t reply; OutboundPacketSlot::ResponseMatch match; size_t writes; bool timeout; };
    const Case cases[] {
        { "its own number",  7, OutboundPacketSlot::ResponseMatch::matched,             1, false },
        { "another number",  8, OutboundPacketSlot::ResponseMatch::otherSequenceNumber, 5, true  },
    };

    for (const auto& c : cases)
    {
        Writer writer;
        ASSERT_TRUE (writer.slot.load (7, payload, sizeof (payload), true, 1));
        writer.runAt (0.0);
        writer.runAt (150.0);
        EXPECT_EQ (writer.slot.markResponseReceived (c.reply), c.match) << c.name;
        writer.runToTheEnd (200.0);

        EXPECT_EQ (writer.writeTimes.size(), c.writes) << c.name;
        EXPECT_EQ (writer.timeouts.size(), c.timeout ? 1u : 0u) << c.name;
        EXPECT_FALSE (writer.slot.isPending()) << c.name;
    }
}

TEST (OutboundPacketSlot, OnePacketAtATime)
{
    OutboundPacketSlot slot;
    EXPECT_EQ (slot.markResponseReceived (3), OutboundPacketSlot::ResponseMatch::nothingPending);

    ASSERT_TRUE (slot.load (3, payload, sizeof (payload), true, 1));
    EXPECT_FALSE (slot.load (4, payload, sizeof (payload), true, 1));
    EXPECT_EQ (slot.getPacket().getSequenceNumber(), 3);

    slot.forget();
    EXPECT_FALSE (slot.isPending());
    EXPECT_TRUE (slot.load (4, payload, sizeof (payload), true, 1));
}

TEST (OutboundPacketSlot, APacketWithoutReplyIsForgottenOnceWritten)
{
    Writer writer;
    ASSERT_TRUE (writer.slot.load (9, payload, sizeof (payload), false, 1));
    writer.runToTheEnd (0.0);

    EXPECT_EQ (writer.writeTimes.size(), 1u);
    EXPECT_TRUE (writer.timeouts.empty());
    EXPECT_FALSE (writer.slot.isPending());
}
