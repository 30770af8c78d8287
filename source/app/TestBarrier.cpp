/*
 * Reads questions from one descriptor and writes the answers to another once the program has come
 * to rest. The reader thread only cuts the input into lines and posts them; the waiting is done on
 * the message thread by steps that post their successor instead of blocking. These steps share
 * ownership of State, so it can outlive the TestBarrier, and its alive flag tells them to stop.
 */
#include "app/TestBarrier.h"

#include "app/XEventQueueWatch.h"
#include "comm/protocol/Comm.h"
#include "shell/VeltLogger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr const char* barrierLogSource = "TestBarrier";
    constexpr int pollMs = 100;
    constexpr int frameWaitMs = 33;          // an animation frame
    // Limits only the rounds that keep finding events to dispatch; a running animation holds the
    // answer back even beyond this count.
    constexpr int roundsAtMost = 50;         // of X round trips and repaints before "idle"

    void repaintEverythingNow()
    {
        // Counts down and checks for null, since a repaint may change the list of peers.
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }
}

/** What the answers need, shared with the messages on their way: the hook may go first. */
struct TestBarrier::State
{
    State (int descriptor, Hooks h) : output (descriptor), hooks (std::move (h)) {}

    void answer (const juce::String& question)
    {
        // After destruction the descriptor is closed and its number may belong to another file, so
        // nothing may be written.
        if (! alive)
            return;

        const auto line = (question + "\n").toStdString();
        for (size_t written = 0; written < line.size();)
        {
            // A pipe may take only part of the line, so the loop goes on from where write stopped.
            // An interrupted call is repeated; other failures give the answer up.
            const auto count = ::write (output, line.data() + written, line.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            written += (size_t) count;
        }
    }

    /** Rounds of X round trips, dispatches and repaints, each a message of its own so that what
        the last one posted comes first, until a round dispatches nothing and no transition runs. */
    static void whenIdle (std::shared_ptr<State> state, std::function<void()> then, int round = 0)
    {
        if (! state->alive)
            return;

        XEventQueueWatch::syncWithServer();
        const auto dispatched = XEventQueueWatch::dispatchQueuedEvents();
        repaintEverythingNow();
        // The second round trip comes after the repaints, so that the server has received them
        // before an answer can go out.
        XEventQueueWatch::syncWithServer();

        const auto animating = state->hooks.isAnimating != nullptr && state->hooks.isAnimating();

        // The first round always has a second: what it posted comes before the answer.
        if (! animating && round > 0 && (! dispatched || round >= roundsAtMost))
            return then();

        auto next = [state, then = std::move (then), round] () mutable { whenIdle (state, std::move (then), round + 1); };

        if (animating)
            juce::Timer::callAfterDelay (frameWaitMs, std::move (next));
        else
            juce::MessageManager::callAsync (std::move (next));
    }

    /** A marker through each link's send queue, then `then` once every one has passed or gone. */
    static void whenLinksPassed (std::shared_ptr<State> state, std::function<void()> then)
    {
        std::vector<Comm*> links;
        if (state->hooks.activeLinks != nullptr)
            for (auto* link : state->hooks.activeLinks())
                if (link != nullptr && link->isEnabled() && link->isConnected())
                    links.push_back (link);

        // One count for all markers; each marker takes its share once, when it runs or when the
        // link destroys it uncalled (a disconnection empties the queue so).
        struct Passage
        {
            explicit Passage (std::function<void()> f) : done (std::move (f)) {}
            // The last share may be released on a link's thread, so `then` is posted to the
            // message thread and not called here.
            ~Passage()  { juce::MessageManager::callAsync (std::move (done)); }
            std::function<void()> done;
        };
        struct Marker
        {
            explicit Marker (std::shared_ptr<Passage> p) : passage (std::move (p)) {}
            std::shared_ptr<Passage> passage;
        };

        // This local share is released when the function returns. Without links `then` is
        // therefore posted right away; with two links it waits until both markers have let go.
        auto passage = std::make_shared<Passage> (std::move (then));

        for (auto* link : links)
        {
            // The queue may copy the callable. Copies share this one Marker, so resetting its
            // passage releases the share for all of them.
            auto marker = std::make_shared<Marker> (passage);
            link->enqueue ([link, marker] (SendQueueAction action) mutable
            {
                if (action == SendQueueAction::start)
                {
                    marker->passage.reset();
                    link->resetActiveSendEvent();
                }
            }, "test barrier", true);
        }
    }

    void handle (std::shared_ptr<State> self, const juce::String& question)
    {
        if (question == "idle")
        {
            whenIdle (self, [self, question] { self->answer (question); });
        }
        else if (question == "link")
        {
            // The first idle lets earlier input put its messages into the send queues ahead of the
            // markers; the last one handles what the answers to them posted.
            whenIdle (self, [self, question]
            {
                whenLinksPassed (self, [self, question]
                {
                    whenIdle (self, [self, question] { self->answer (question); });
                });
            });
        }
        else
        {
            answer ("?");
        }
    }

    const int output;
    const Hooks hooks;
    std::atomic<bool> alive { true };
};

//==================================================================================================
std::unique_ptr<TestBarrier> TestBarrier::createFromEnvironment (Hooks hooks)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (value.isEmpty())
        return nullptr;

    // "5,6" gives 5 and 6. Without a comma the second part is empty, and the check below refuses
    // the value.
    const auto read = value.upToFirstOccurrenceOf (",", false, false).trim();
    const auto write = value.fromFirstOccurrenceOf (",", false, false).trim();

    // containsOnly is true for an empty string, hence the separate isEmpty tests. F_GETFD fails on
    // a descriptor that is not open.
    if (! read.containsOnly ("0123456789") || ! write.containsOnly ("0123456789") || read.isEmpty() || write.isEmpty()
         || ::fcntl (read.getIntValue(), F_GETFD) < 0 || ::fcntl (write.getIntValue(), F_GETFD) < 0)
    {
        VeltLogger::log (barrierLogSource, "ignored: " + juce::String (environmentVariable) + " is not two open descriptors: " + value);
        return nullptr;
    }

    VeltLogger::log (barrierLogSource, "answering on descriptors " + value);
    return std::make_unique<TestBarrier> (read.getIntValue(), write.getIntValue(), std::move (hooks));
}

TestBarrier::TestBarrier (int readDescriptor, int writeDescriptor, Hooks hooks)
    : state (std::make_shared<State> (writeDescriptor, std::move (hooks))),
      input (readDescriptor)
{
    reader = std::thread ([this] { readQuestions(); });
}

TestBarrier::~TestBarrier()
{
    stopping = true;
    state->alive = false;
    // Joined before the descriptors are closed, so that the reader does not poll a closed or
    // reused number.
    reader.join();
    ::close (input);
    ::close (state->output);
}

void TestBarrier::readQuestions()
{
    std::string pending;
    char chunk[256];

    while (! stopping)
    {
        pollfd ready { input, POLLIN, 0 };
        // A timeout and an error both lead back to the stopping check.
        if (::poll (&ready, 1, pollMs) <= 0)
            continue;

        const auto count = ::read (input, chunk, sizeof (chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;         // the harness has gone

        pending.append (chunk, (size_t) count);

        // One read can hold several lines or a part of one: "idle\nli" posts idle and keeps li for
        // the next read.
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            const auto question = juce::String (pending.substr (0, newline)).trim();
            pending.erase (0, newline + 1);
            // Captures the shared State and not this, because the message may run after the
            // TestBarrier has gone.
            juce::MessageManager::callAsync ([self = state, question] { self->handle (self, question); });
        }
    }
}
