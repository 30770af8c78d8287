// The tests' barrier of the real program (TestBarrier): each question is answered once what came
// before it is done, on the message thread; the link's question once a marker passed the queue.

#include "app/TestBarrier.h"

#include "device/commands/ScriptedDevice.h"
#include "harness/SendQueueGate.h"
#include "harness/TestCommandLayer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    /** The harness's end: two pipes, the program's ends given to a barrier. */
    class BarrierTest : public testing::Test
    {
    protected:
        // Must run before question() or answer(): until then both descriptors are -1 and no
        // barrier exists. The test keeps the write end of the question pipe and the read end of
        // the answer pipe. Its ASSERTs return from here alone, not from the calling test.
        void start (TestBarrier::Hooks hooks = {})
        {
            int questions[2], answers[2];
            ASSERT_EQ (::pipe2 (questions, O_CLOEXEC), 0);
            ASSERT_EQ (::pipe2 (answers, O_CLOEXEC), 0);
            ask = questions[1];
            heard = answers[0];
            barrier = std::make_unique<TestBarrier> (questions[0], answers[1], std::move (hooks));
        }

        // The barrier goes before the test's ends are closed, so it cannot meet a pipe whose other
        // side is already gone. Descriptors still at -1 are skipped, for a test that never called
        // start().
        ~BarrierTest() override
        {
            barrier.reset();
            for (auto fd : { ask, heard })
                if (fd >= 0)
                    ::close (fd);
        }

        // The newline ends a question and is counted in the expected size: "idle" must write 5
        // bytes.
        void question (const std::string& line)
        {
            ASSERT_EQ (::write (ask, (line + "\n").data(), line.size() + 1), (ssize_t) line.size() + 1);
        }

        // Looks without waiting, as the timeout is 0. A closed answer pipe also counts as ready;
        // answer() then reads nothing and returns an empty string.
        bool answerWaiting() const
        {
            pollfd ready { heard, POLLIN, 0 };
            return ::poll (&ready, 1, 0) == 1;
        }

        /** The next answer, the message loop running meanwhile. */
        std::string answer()
        {
            // The loop has to run here, because the barrier answers on this same thread and a
            // blocking read would stop it. A timeout gives an empty string, which fails the
            // callers' comparisons.
            if (! test::pumpMessagesUntil ("the barrier's answer", [this] { return answerWaiting(); }))
                return {};

            std::string line;
            // One byte at a time, so that nothing after the newline is taken and a following
            // answer stays in the pipe.
            for (char c = 0; ::read (heard, &c, 1) == 1 && c != '\n';)
                line += c;
            return line;
        }

        int ask = -1, heard = -1;
        std::unique_ptr<TestBarrier> barrier;
    };
}

TEST_F (BarrierTest, IdleIsAnsweredAfterTheMessagesPostedBeforeItAndAnUnknownQuestionWithAQuestionMark)
{
    start();
    std::vector<int> handled;
    // These are posted before the question is written. An answer that overtook them would leave
    // fewer than three numbers in handled when it is compared.
    for (int i = 0; i < 3; ++i)
        juce::MessageManager::callAsync ([&handled, i] { handled.push_back (i); });

    question ("idle");
    EXPECT_EQ (answer(), "idle");
    EXPECT_EQ (handled, (std::vector<int> { 0, 1, 2 }));

    question ("what");
    EXPECT_EQ (answer(), "?");
}

TEST_F (BarrierTest, IdleWaitsForARunningTransitionToEnd)
{
    int looks = 0;
    // The second hook reports a running transition. It says true for looks 1 to 3 and false from
    // the 4th, so a correct answer needs at least four looks.
    start ({ {}, [&looks] { return ++looks <= 3; } });

    question ("idle");
    EXPECT_EQ (answer(), "idle");
    EXPECT_GT (looks, 3) << "answered while the transition still ran";
}

TEST_F (BarrierTest, LinkIsAnsweredOnceTheMarkerHasPassedWhatWasQueuedBeforeIt)
{
    test::ScopedLogCapture logs;
    MiniDevice device;
    ScriptedTransport* transport = nullptr;
    TestCommandLayer layer (scriptedDeviceOptions (device, transport));
    layer.start (applicationTreeWithSettings(), juce::ValueTree ("RuntimeRoot"));
    layer.setEnabled (true);
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to connect", [&layer] { return layer.isConnected(); }));
    // Entries left over from connecting must be gone before the queue is held, or the size check
    // below could take one of them for the marker.
    ASSERT_TRUE (waitForLinkIdle (layer));

    // The first hook names the links that a "link" question has to wait for.
    start ({ [&layer] { return std::vector<Comm*> { &layer }; }, {} });
    juce::WaitableEvent gate;
    holdSendQueue (layer, gate);
    question ("link");

    // The marker waits behind the held entry: no answer while it does.
    ASSERT_TRUE (test::pumpMessagesUntil ("the marker in the queue", [&layer] { return layer.getSendQueueSize() >= 1; }));
    // Gives a premature answer its chance to be written; without this the next check could pass
    // merely because the loop had not run.
    test::handlePostedMessages();
    EXPECT_FALSE (answerWaiting());

    // Releases the held entry, after which the marker can get through and the answer follows.
    gate.signal();
    EXPECT_EQ (answer(), "link");
    EXPECT_EQ (layer.getSendQueueSize(), 0u);
    layer.stop();
}

TEST (TestBarrierEnvironment, OnlyTwoOpenDescriptorsMakeTheHook)
{
    int ends[2];
    ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
    test::ScopedLogCapture logs;

    struct Case { const char* what; juce::String value; bool made; };
    // The order matters: the last case needs both ends open, so the refused values before it must
    // not have closed ends[0], which two of them name.
    const Case cases[] {
        { "unset",                 {},                                                      false },
        { "not numbers",           "read,write",                                            false },
        { "one descriptor",        juce::String (ends[0]),                                  false },
        { "a closed descriptor",   juce::String (ends[0]) + ",999",                         false },
        { "two open descriptors",  juce::String (ends[0]) + "," + juce::String (ends[1]),   true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.value.isEmpty())
            ::unsetenv (TestBarrier::environmentVariable);
        else
            ::setenv (TestBarrier::environmentVariable, c.value.toRawUTF8(), 1);

        // The log capture spans all cases, so each one compares the count with what stood there
        // before it.
        const auto ignoredBefore = logs.count ("ignored: SOLVANE_TEST_BARRIER");
        const auto hook = TestBarrier::createFromEnvironment ({});
        EXPECT_EQ (hook != nullptr, c.made);
        // A refused value is logged once; an unset variable is the normal state and is passed over
        // silently, as is a value that works.
        EXPECT_EQ (logs.count ("ignored: SOLVANE_TEST_BARRIER") - ignoredBefore, ! c.made && c.value.isNotEmpty() ? 1 : 0);
    }

    ::unsetenv (TestBarrier::environmentVariable);    // the hook closed both ends
}
