#include "support/TestHelpers.h"

#include "comm/LambdaHiResTimer.h"
#include "comm/LambdaThread.h"
#include "comm/MillisecondTimeout.h"
#include "comm/SignaledThread.h"
#include "comm/WakeUpSignal.h"
#include "comm/WatchdogTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (LambdaThread, LoopsItsFunctionUntilStoppedAndEndsAtOnceWithout)
{
    LambdaThread empty ("emptyThread");
    empty.startThread();
    EXPECT_TRUE (empty.waitForThreadToExit (10000));

    std::atomic<int> calls { 0 };
    LambdaThread looping ("loopingThread");
    looping.function = [&] { ++calls; juce::Thread::sleep (1); };
    looping.startThread();
    ASSERT_TRUE (test::pumpMessagesUntil ("the looping thread's calls", [&] { return calls.load() >= 3; }));

    EXPECT_TRUE (looping.stopThread (5000));
    const auto afterStop = calls.load();
    EXPECT_EQ (calls.load(), afterStop);
    EXPECT_EQ (looping.getThreadName(), "loopingThread");
}

TEST (SignaledThread, SignalsDuringARunFoldIntoOneMoreCall)
{
    juce::WaitableEvent entered, release;
    std::atomic<int> calls { 0 };

    SignaledThread thread ("DfuCheckThread");
    thread.function = [&]
    {
        if (++calls == 1)
        {
            entered.signal();
            release.wait (test::patienceMs);
        }
    };
    thread.startThread();

    thread.signal();
    ASSERT_TRUE (entered.wait (test::patienceMs));
    thread.signal();
    thread.signal();
    thread.signal();
    release.signal();

    ASSERT_TRUE (test::pumpMessagesUntil ("the signalled thread's call", [&] { return calls.load() >= 2; }));

    // A further signal proves the thread went back to waiting after exactly one more call.
    thread.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ("the signalled thread's call", [&] { return calls.load() >= 3; }));
    EXPECT_EQ (calls.load(), 3);
}

TEST (WakeUpSignal, SignalsBeforeAWaitFoldIntoOneAndAWaitWithoutOneEndsUnset)
{
    WakeUpSignal wakeUp;
    EXPECT_FALSE (wakeUp.wait (0));

    wakeUp.signal();
    wakeUp.signal();
    EXPECT_TRUE (wakeUp.wait (0)) << "a signal given while nobody waited is kept";
    EXPECT_FALSE (wakeUp.wait (20)) << "two signals before the wait are one";
}

TEST (WakeUpSignal, TwoThreadsHandingATurnBackAndForthNeverLoseAWakeUp)
{
    // Each side signals the other and waits for its answer, as the engine's dequeue and event
    // threads do for every request. A lost wake-up shows as a wait that runs out; the rounds
    // give the signal every interleaving with a waiter that is just about to block.
    constexpr int rounds = 20000;
    constexpr int longWaitMs = 10000;
    WakeUpSignal toResponder, toCaller;
    std::atomic<int> responderMissed { 0 };

    std::thread responder ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            if (! toResponder.wait (longWaitMs))
                ++responderMissed;

            toCaller.signal();
        }
    });

    int callerMissed = 0;
    for (int i = 0; i < rounds; ++i)
    {
        toResponder.signal();

        if (! toCaller.wait (longWaitMs))
            ++callerMissed;
    }

    responder.join();
    EXPECT_EQ (callerMissed, 0);
    EXPECT_EQ (responderMissed.load(), 0);
}

TEST (WakeUpSignal, ASignalFromAnotherThreadEndsAWaitThatHasAlreadyBlocked)
{
    WakeUpSignal wakeUp;
    std::atomic<bool> waiting { false }, woken { false };

    std::thread waiter ([&]
    {
        waiting = true;
        woken = wakeUp.wait (test::patienceMs);
    });

    ASSERT_TRUE (test::pumpMessagesUntil ("the thread to wait", [&] { return waiting.load(); }));
    juce::Thread::sleep (20);   // long enough for the waiter to block, most of the time
    wakeUp.signal();
    waiter.join();
    EXPECT_TRUE (woken.load());
}

TEST (WakeUpSignal, AWaitWithoutASignalEndsAtItsTimeoutNeitherBeforeNorLongAfter)
{
    // The sleep is the kernel's, which may return early: the wait itself keeps the bound.
    WakeUpSignal wakeUp;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (wakeUp.wait (30));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_GE (waited, std::chrono::milliseconds (30));
    EXPECT_LT (waited, std::chrono::seconds (10)) << "a lost time-out would wait for good";

    wakeUp.signal();
    EXPECT_TRUE (wakeUp.wait (0)) << "a time-out leaves the next signal whole";
}

TEST (LambdaHiResTimer, CallsItsFunctionOnItsOwnThreadUntilStopped)
{
    std::atomic<int> ticks { 0 };
    std::atomic<bool> offMessageThread { true };

    LambdaHiResTimer timer ("highPriorityPollTimer");
    timer.function = [&]
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = false;
        ++ticks;
    };
    timer.startTimer (5);
    ASSERT_TRUE (test::pumpMessagesUntil ("the timer's ticks", [&] { return ticks.load() >= 3; }));
    timer.stopTimer();

    const auto afterStop = ticks.load();
    juce::Thread::sleep (50);
    EXPECT_EQ (ticks.load(), afterStop) << "no tick after stopTimer returned";
    EXPECT_TRUE (offMessageThread.load());
    EXPECT_EQ (timer.name, "highPriorityPollTimer");
}

TEST (MillisecondTimeout, FiresOnlyWhenMoreThanTheTimeoutHasPassed)
{
    juce::int64 now = 1000;
    MillisecondTimeout timeout (5000, false, [&] { return now; });
    std::vector<juce::int64> fired;
    const auto record = [&] (juce::int64 elapsed) { fired.push_back (elapsed); };

    struct Case { juce::int64 at; bool fires; };
    const Case cases[] {
        { 1000, false },
        { 6000, false },    // exactly 5000 ms
        { 6001, true },     // 5001 ms
        { 6002, false },    // the time-out starts again from its firing
        { 11001, false },
        { 11002, true },
    };

    for (const auto& c : cases)
    {
        now = c.at;
        EXPECT_EQ (timeout.check (record), c.fires) << "at " << c.at;
    }

    EXPECT_EQ (fired, (std::vector<juce::int64> { 5001, 5001 }));
}

TEST (MillisecondTimeout, FireAtOnceRestartAndNever)
{
    juce::int64 now = 0;
    const auto clock = [&] { return now; };

    MillisecondTimeout atOnce (5000, true, clock);
    EXPECT_TRUE (atOnce.check ({}));
    EXPECT_FALSE (atOnce.check ({}));
    atOnce.restart();
    EXPECT_FALSE (atOnce.hasFired());
    EXPECT_TRUE (atOnce.check ({})) << "a restart clears fired";

    MillisecondTimeout restarted (100, false, clock);
    now = 90;
    restarted.restart();
    now = 150;
    EXPECT_FALSE (restarted.check ({}));
    now = 191;
    EXPECT_TRUE (restarted.check ({}));

    MillisecondTimeout never (0, true, clock);
    now = 1000000;
    EXPECT_FALSE (never.check ({}));
}

TEST (WatchdogTimer, RunsAfterRestartAndTimesOutAfterASecond)
{
    WatchdogTimer watchdog;
    EXPECT_TRUE (watchdog.hasTimedOut());
    EXPECT_FALSE (watchdog.isRunning());

    watchdog.restart();
    EXPECT_FALSE (watchdog.hasTimedOut());
    EXPECT_TRUE (watchdog.isRunning());

    watchdog.stop();
    EXPECT_FALSE (watchdog.isRunning());
    EXPECT_FALSE (watchdog.hasTimedOut()) << "stopping leaves the flag alone";

    // The one real wait of these tests: the watchdog is a message-thread timer of 1000 ms.
    watchdog.restart();
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's 1000 ms timer", [&] { return watchdog.hasTimedOut(); }));
    EXPECT_FALSE (watchdog.isRunning());
}

TEST (WatchdogTimer, WaitsStoppedAndRestartedInARowEachTimeOutAFullPeriodAfterTheirOwnStart)
{
    // A bulk transfer restarts and stops the watchdog for every status poll. The timer armed by
    // the first wait serves the later ones: each must still time out, and only a full period
    // after its own start, whether the timer call came while it ran or after a stop disarmed it.
    std::atomic<double> now { 0.0 };
    WatchdogTimer watchdog ([&] { return now.load(); });

    for (int i = 0; i < 100; ++i)
    {
        watchdog.restart();
        now = now.load() + 1.0;
        watchdog.stop();
    }

    watchdog.restart();
    const auto start = now.load();
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut()) << "the timer of the first wait fired for the latest one";

    // The timer calls again within a period, and every millisecond once less than one is left.
    now = start + WatchdogTimer::periodMs - 1.0;
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut()) << "timed out before a full period since the latest start";

    now = start + WatchdogTimer::periodMs;
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's timer", [&] { return watchdog.hasTimedOut(); }));

    // Stopped, the armed timer's next call disarms it; a wait started after that arms it again.
    watchdog.restart();
    watchdog.stop();
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut());

    watchdog.restart();
    now = now.load() + WatchdogTimer::periodMs;
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's timer", [&] { return watchdog.hasTimedOut(); }))
        << "a wait started after the timer was disarmed never timed out";
}

TEST (WatchdogTimer, ATimerCallComingBeforeAFullPeriodSinceTheLatestRestartLeavesTheWaitRunning)
{
    // The clock stands still while the real timer fires: the call finds no full period since
    // the start, as one already under way when a restart came in would.
    std::atomic<double> now { 0.0 };
    WatchdogTimer watchdog ([&] { return now.load(); });

    watchdog.restart();
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut()) << "the timer fired with no time passed since the start";
    EXPECT_TRUE (watchdog.isRunning());

    // The wait keeps its timer: once the period has passed, the next call times it out.
    now = (double) WatchdogTimer::periodMs;
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's timer", [&] { return watchdog.hasTimedOut(); }));
    EXPECT_FALSE (watchdog.isRunning());

    // A stopped watchdog never times out, whatever call was already due.
    watchdog.restart();
    watchdog.stop();
    now = now.load() + 5000;
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut());
}

TEST (WatchdogTimer, AWaitOfItsOwnLengthTimesOutAtItsOwnEndAfterALongerOrAShorterOne)
{
    std::atomic<double> now { 0.0 };
    WatchdogTimer watchdog ([&] { return now.load(); });

    // A long wait: a second is not its end.
    watchdog.restart (3000);
    now = 1000.0;
    test::pumpMessages (WatchdogTimer::periodMs + 300);
    EXPECT_FALSE (watchdog.hasTimedOut()) << "a 3 s wait timed out after one";
    now = 3000.0;
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's time-out", [&] { return watchdog.hasTimedOut(); }));

    // A short wait right after a long one has armed the timer: it must not wait for that call.
    watchdog.restart (20000);
    watchdog.stop();
    watchdog.restart (200);
    now = now.load() + 200.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (test::pumpMessagesUntil ("the watchdog's second time-out", [&] { return watchdog.hasTimedOut(); }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << "the short wait ended with the long one's timer";
}
