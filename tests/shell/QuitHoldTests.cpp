/*
 * Checks that a quit request is held while work runs and goes on when the work ends, the time
 * bound passes or the holder is destroyed. World plays the application: requestQuitIsHeld() asks
 * to quit and reads back whether a QuitHold objected, and released() tells whether the quit has
 * gone on. A hold finds the run-time root at or above the tree it is attached to. The bound needs
 * a running message loop, so the tests wait by pumping messages.
 */
#include "shell/QuitHold.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Runtime = RuntimeRootProperties;

    /** The run-time root as the application holds it, with a device type's tree below it. */
    struct World
    {
        World()
        {
            application.attachOrCreate ({});
            application.getTree().appendChild (deviceType, nullptr);
        }

        /** The application's quit request: it reads back whether a listener held the quit. */
        bool requestQuitIsHeld()
        {
            // Set first, so that a holdQuit read back below can only be an answer to this request.
            // Listeners have to answer before toggleSystemRequestedQuit() returns.
            application.setPreferredQuitState (Runtime::quitNow);
            application.toggleSystemRequestedQuit();
            return application.getPreferredQuitState() == Runtime::holdQuit;
        }

        bool released() const   { return application.getQuitState() == Runtime::quitNow; }

        Runtime application;
        juce::ValueTree deviceType { "PelundType" };
    };

    class QuitHoldTest : public testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
    };
}

TEST_F (QuitHoldTest, AQuitIsHeldWhileTheWorkRunsAndGoesOnWhenItEndsOrTheBoundPasses)
{
    enum class Then { nothing, workEnds, boundPasses, holderGoes };
    // logged is null only in the row that holds nothing, where the loop continues before reading
    // it. The bound of 200 ms appears in the logged texts as 0.2 s.
    struct Case { const char* name; bool busy; Then then; bool held; const char* logged; int toldOfTheBound; };
    const Case cases[] = {
        { "no work runs: nothing is held",      false, Then::nothing,     false, nullptr, 0 },
        { "the work ends",                      true,  Then::workEnds,    true,  "the send ended; the quit goes on", 0 },
        { "the bound passes first",             true,  Then::boundPasses, true,  "the send did not end within 0.2 s; the quit goes on", 1 },
        { "the holder goes before the work",    true,  Then::holderGoes,  true,  "its holder went; the quit goes on", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        World world;
        test::ScopedLogCapture log;
        auto hold = std::make_unique<QuitHold> ("the send", 200);
        hold->attach (world.deviceType);
        hold->isBusy = [&c] { return c.busy; };
        // The work hears of the bound while the quit is still held.
        int told = 0;
        hold->onBoundPassed = [&] { ++told; EXPECT_FALSE (world.released()); };

        EXPECT_EQ (world.requestQuitIsHeld(), c.held);
        EXPECT_EQ (hold->isHolding(), c.held);
        if (! c.held)
            continue;

        // Asked again meanwhile: still held, and logged once.
        test::pumpMessages (100);
        EXPECT_TRUE (world.requestQuitIsHeld());
        EXPECT_FALSE (world.released());
        // Equal first and last positions mean that the line occurs at most once. Both are -1 when
        // it is missing, which the next check rules out.
        EXPECT_EQ (log.lines().joinIntoString ("\n").indexOf ("The quit waits for the send to end (at most 0.2 s)"),
                   log.lines().joinIntoString ("\n").lastIndexOf ("The quit waits for the send to end (at most 0.2 s)"));
        EXPECT_TRUE (log.contains ("The quit waits for the send to end (at most 0.2 s)"));

        if (c.then == Then::workEnds)
            hold->workEnded();
        else if (c.then == Then::holderGoes)
            hold.reset();
        else
            EXPECT_TRUE (test::pumpMessagesUntil ("the hold's bound", [&] { return world.released(); }));

        EXPECT_TRUE (world.released());
        EXPECT_TRUE (log.contains (c.logged)) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (told, c.toldOfTheBound);

        // Once released, a later end changes nothing and the bound's timer is gone.
        if (hold != nullptr)
        {
            EXPECT_FALSE (hold->isHolding());
            hold->workEnded();
        }
        // With the state reset, 300 ms of pumping outlasts the 200 ms bound, so a timer left
        // running would release the quit again and be seen.
        world.application.resetQuitState();
        test::pumpMessages (300);
        EXPECT_FALSE (world.released());
    }
}

TEST_F (QuitHoldTest, WorkThatEndsWhenToldOfTheBoundReleasesTheQuitOnce)
{
    World world;
    test::ScopedLogCapture log;
    QuitHold hold ("the save", 200);
    hold.attach (world.deviceType);
    hold.isBusy = [] { return true; };
    // Ends the work from inside the callback that announces the bound, so once it returns the hold
    // must see that the quit is already released and not log a timeout as well.
    hold.onBoundPassed = [&hold] { hold.workEnded(); };

    ASSERT_TRUE (world.requestQuitIsHeld());
    EXPECT_TRUE (test::pumpMessagesUntil ("the quit hold's release", [&] { return world.released(); }));
    test::pumpMessages (300);
    EXPECT_TRUE (log.contains ("the save ended; the quit goes on"));
    EXPECT_FALSE (log.contains ("did not end within")) << "released once, by the work";
}

TEST_F (QuitHoldTest, TwoHoldsOfOneQuitReleaseItOnlyWhenBothHaveLetGo)
{
    World world, elsewhere;
    // Bounds of 60 s lie far beyond the test, so a release can only come from workEnded().
    QuitHold send ("the send", 60000), pull ("the pull", 60000), other ("other work", 60000);
    send.attach (world.deviceType);
    // Attached to the root itself, where send is attached to a child, yet both must join in the
    // same quit.
    pull.attach (world.application.getTree());
    other.attach (elsewhere.deviceType);
    for (auto* hold : { &send, &pull, &other })
        hold->isBusy = [] { return true; };

    EXPECT_TRUE (world.requestQuitIsHeld());
    EXPECT_TRUE (elsewhere.requestQuitIsHeld());

    send.workEnded();
    EXPECT_FALSE (world.released()) << "the pull still runs";
    pull.workEnded();
    EXPECT_TRUE (world.released());

    // The hold of another run-time root keeps its own quit.
    EXPECT_FALSE (elsewhere.released());
    other.workEnded();
    EXPECT_TRUE (elsewhere.released());
}

TEST_F (QuitHoldTest, AHoldWithoutARunTimeRootAboveHearsNothing)
{
    juce::ValueTree loose ("PelundType");
    QuitHold hold ("the send", 200);
    hold.attach (loose);
    hold.isBusy = [] { return true; };
    EXPECT_FALSE (hold.isHolding());
    // Ending work that holds nothing must be harmless, even with no root to release.
    hold.workEnded();
}
