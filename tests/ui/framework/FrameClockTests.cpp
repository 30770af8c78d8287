/*
 * Drives a frame clock by hand to pin down who is framed, in what order and when. Members of the
 * Clock struct append their names to one log, so each call of its tick returns the frames of that
 * tick as a string. The first test follows members joining and leaving until the ticks stop; the
 * second has a member change the clock from inside its own frame and compares two ticks in a row.
 */
#include "ui/framework/animation/FrameClock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
    /** A clock on manual ticks whose members write their names into one log, one tick per line. */
    struct Clock
    {
        Clock() { ticks = &clock->useManualTicks(); }

        void join (const std::string& name, std::function<void()> more = {})
        {
            // The callback writes to log through this, so a Clock must stay in place while its
            // members are joined.
            clock->join (keyOf (name), [this, name, more]
            {
                log += name + " ";

                if (more)
                    more();
            });
        }

        const void* keyOf (const std::string& name)
        {
            // The address of the char is the member's identity; it is made on first use and then
            // kept, so joining and leaving under one name reach the same member.
            auto& key = keys[name];
            if (key == nullptr)
                key = std::make_unique<char>();
            return key.get();
        }

        std::string tick()
        {
            log.clear();
            ticks->tick();
            return log;
        }

        std::shared_ptr<FrameClock> clock = std::make_shared<FrameClock> (30, std::make_unique<ManualTickSource>());
        ManualTickSource* ticks = nullptr;
        std::map<std::string, std::unique_ptr<char>> keys;
        std::string log;
    };
}

TEST (FrameClock, MembersFrameOnOneTickInTheOrderTheyJoined)
{
    Clock c;
    EXPECT_FALSE (c.ticks->isRunning()) << "no members, no ticks";

    c.join ("slide");
    c.join ("breath");
    c.join ("slide");   // already joined: keeps its place
    EXPECT_TRUE (c.ticks->isRunning());
    EXPECT_EQ (c.clock->getNumMembers(), 2);
    EXPECT_EQ (c.tick(), "slide breath ");

    c.clock->leave (c.keyOf ("slide"));
    EXPECT_EQ (c.tick(), "breath ");
    c.clock->leave (c.keyOf ("breath"));
    EXPECT_FALSE (c.ticks->isRunning()) << "the last to leave stops the ticks";
    // 30 frames a second make 1000 / 30 = 33.3 ms, cut to 33.
    EXPECT_EQ (c.clock->getPeriodMs(), 33);
}

TEST (FrameClock, ChangesMadeDuringATickTakeEffectAsTheRulesSay)
{
    struct Case
    {
        const char* name;
        std::string firstTick, secondTick;
    };

    // Each case: "a" does something during its frame; "b" and "c" joined after it.
    const Case cases[] {
        { "a member joining during a tick is framed from the next one", "a b c ", "a b c d " },
        { "a member leaving during a tick gets no frame after it left",  "a c ",   "a c " },
        { "a frame asking for another tick changes nothing",             "a b c ", "a b c " },
        { "a member that left and came back in one tick frames next time", "a c ",   "a b c " },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        Clock c;
        const auto& test = cases[i];
        bool done = false;

        c.join ("a", [&]
        {
            // The change happens in the first tick only, and done is set before it, so a nested
            // frame could not repeat it.
            if (std::exchange (done, true))
                return;

            // The index ties each change to its row in cases, so both have to keep the same order.
            switch (i)
            {
                case 0: c.join ("d"); break;
                case 1: c.clock->leave (c.keyOf ("b")); break;
                case 2: c.clock->tick(); break;
                // Back before c is framed, b still misses this tick, and in the next it is framed
                // between a and c again.
                case 3: c.clock->leave (c.keyOf ("b")); c.join ("b"); break;
                default: break;
            }
        });
        c.join ("b");
        c.join ("c");

        EXPECT_EQ (c.tick(), test.firstTick) << test.name;
        EXPECT_EQ (c.tick(), test.secondTick) << test.name;
    }
}
