/*
 * Tests that a ticker runs its work only between start and stop, also when its source is swapped.
 * The fixture counts the runs, and the tests swap in a manual source so that a tick happens
 * exactly when they ask for one. The last test checks only the running state of the real timer
 * source.
 */
#include "shell/Ticker.h"
#include "shell/TimerTickSource.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** A ticker with a manual source and a count of the work it ran. */
    struct TickerFixture : ::testing::Test
    {
        int runs = 0;
        std::function<void()> also;   // extra work of the tick, called only when set
        // Looks at `also` on each run, so a test may set it after construction. Declared last, the
        // ticker is destroyed before the members its work uses.
        Ticker ticker { [this] { ++runs; if (also) also(); } };
    };
}

TEST_F (TickerFixture, ManualTicksRunTheWorkOnlyWhileStarted)
{
    auto& manual = ticker.useManualSource();

    struct Step { const char* name; std::function<void()> action; bool ticked; int runs; };
    // The steps build on each other: `runs` is the total so far, so the two steps that end stopped
    // leave it at 2.
    const Step steps[] = {
        { "never started",        [] {},                         false, 0 },
        { "started",              [&] { ticker.start (250); },   true,  1 },
        { "started again",        [&] { ticker.start (500); },   true,  2 },
        { "stopped",              [&] { ticker.stop(); },        false, 2 },
        { "stopped from a thread", [&] { ticker.start (10); std::thread ([&] { ticker.stop(); }).join(); }, false, 2 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.action();
        EXPECT_EQ (manual.tick(), s.ticked);
        EXPECT_EQ (runs, s.runs);
        EXPECT_EQ (ticker.isRunning(), s.ticked);
    }

    // Stopping keeps the period of the last start.
    EXPECT_EQ (manual.getIntervalMs(), 10);
}

TEST_F (TickerFixture, ASwappedSourceCarriesOnARunningPeriod)
{
    ticker.start (125);
    EXPECT_TRUE (ticker.isRunning()) << "the timer source runs";

    auto& manual = ticker.useManualSource();
    EXPECT_TRUE (manual.isRunning());
    EXPECT_EQ (manual.getIntervalMs(), 125);
    EXPECT_TRUE (manual.tick());
    EXPECT_EQ (runs, 1);

    ticker.stop();
    auto& idle = ticker.useManualSource();
    EXPECT_FALSE (idle.isRunning()) << "a stopped period stays stopped";
    EXPECT_FALSE (idle.tick());
    EXPECT_EQ (runs, 1);
}

TEST_F (TickerFixture, WorkThatStopsItsSourceEndsTheRun)
{
    auto& manual = ticker.useManualSource();
    // `runs` goes up before this is called, so the third tick sees 3 and stops the ticker from
    // inside its own work.
    also = [&] { if (runs == 3) ticker.stop(); };
    ticker.start (33);

    EXPECT_EQ (manual.tickUntilStopped (100), 3);
    EXPECT_EQ (runs, 3);
    EXPECT_FALSE (manual.isRunning());
}

TEST (TimerTickSource, StartsStopsAndClampsItsInterval)
{
    TimerTickSource timer;
    EXPECT_FALSE (timer.isRunning());
    timer.start (0, [] {});
    EXPECT_TRUE (timer.isRunning()) << "a zero interval still runs, at 1 ms";
    timer.stop();
    EXPECT_FALSE (timer.isRunning());
}
