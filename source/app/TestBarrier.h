#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class Comm;

/**
    A hook for the tests that drive the real program. It exists only when the environment holds
    SOLVANE_TEST_BARRIER="<read fd>,<write fd>", the two ends of pipes a harness hands the program
    (normal runs have no such variable and so no hook). Each line read is a question, answered with
    the same line once what it asks for holds:

        idle    every X event the server sent before is dispatched, every message posted before
                is handled, the windows' pending repaints are drawn and have reached the server,
                and the moves under way (view transitions, a page sliding) have ended; not the
                animations that run as long as a page shows (a connected preset breathes)
        link    idle, then a marker has passed the send queue of every active device link
                (everything queued before it answered, failed, or dropped with a disconnection),
                then idle again

    So a harness that clicks, takes a screenshot or reads what the device peer recorded waits for
    nothing else: no fixed sleep, no guess from the processor's load. A question is read on a
    thread of its own and handled on the message thread; an unknown one is answered with "?".
*/
class TestBarrier
{
public:
    struct Hooks
    {
        /** The device links the "link" question passes (enabled and connected ones). */
        std::function<std::vector<Comm*>()> activeLinks;

        /** Whether a move of the screen runs (a view transition, a page sliding): "idle" waits
            for its end, so it must not count animations without one. */
        std::function<bool()> isAnimating;
    };

    /** The hook when the environment asks for it, else null (a malformed variable is logged). */
    static std::unique_ptr<TestBarrier> createFromEnvironment (Hooks hooks);

    /** Takes over both descriptors. */
    TestBarrier (int readDescriptor, int writeDescriptor, Hooks hooks);

    /** Stops the reading thread (it looks for the stop every 100 ms) and closes both descriptors;
        questions still on their way are not answered. */
    ~TestBarrier();

    static constexpr const char* environmentVariable = "SOLVANE_TEST_BARRIER";

private:
    struct State;

    void readQuestions();

    std::shared_ptr<State> state;
    const int input;
    std::atomic<bool> stopping { false };
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE (TestBarrier)
};
