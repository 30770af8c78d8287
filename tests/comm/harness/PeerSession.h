#pragma once

/*
    peerlink::Session: the one fixture of the tests that talk to the device peer.

    The test owns the channel and looks only after a barrier. The program talks to the peer over a
    pseudo-terminal; the test hears the peer over another channel, the peer's answers, which
    nothing orders against the link. So a case never reads the peer's record on its own: it asks
    for it with settle(), which returns once the link has answered everything queued on it so far
    (a marker through the link's send queue) and the peer has recorded all it did (its sync), and
    asserts on the record it returns. A wait is only for the program's own clock (a poll, a
    reconnection), on the program's state, and the barrier comes after it.

    Adding a peer test:
    - A suite keeps one session for its cases (SharedSessionTest<YourSession>) or makes one per case.
      Its session derives from Session (or LayerSession, tests/device/instances/PeerLinkSession.h,
      for the second-generation command layer and the objects on it), adds only its own objects,
      and connects its command layer (connect), whose queue the barrier's marker then passes.
    - A case gives the peer its misbehaviour with peer.command ("..."), acts on the program, waits
      for the program's own clock only (test::pumpMessagesUntil, naming what it waits for), then
          const auto record = session.settle();
          EXPECT_EQ (record.sets ("File", 1).size(), 1u);
      The record holds what happened since the last settle: a case that settles first (a shared
      session's SetUp does) hears only its own requests.
    - The device's cable: peer.unplug() and peer.plug() (it comes back restarted, with what it
      stores); another device at the same path, with the same files: replacePeer().
    - No fixed sleeps, no time-outs of a case's own (test::patienceMs is the one), no counting of
      events from an index.
*/

#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "support/TestHelpers.h"

#include "comm/protocol/Comm.h"
#include "comm/state/CommProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace peerlink
{
    inline const juce::String serial { "K2A0001234" };

    /** The link's half of the barrier: a marker at the back of `link`'s send queue; true once it
        has left, when everything queued before it is done with (answered, or failed), or once the
        link has dropped it with all before it (a disconnection empties the queue uncalled), and
        what the link posted to the message thread on the way has landed. */
    inline bool drainQueue (Comm& link)
    {
        // What the program posted to the message thread first: it may queue more on the link.
        if (! test::handlePostedMessages())
            return false;

        // The marker says when it runs; its last copy, when it goes uncalled.
        struct Marker
        {
            ~Marker()   { passed->store (true); }
            std::shared_ptr<std::atomic<bool>> passed = std::make_shared<std::atomic<bool>> (false);
        };
        auto marker = std::make_shared<Marker>();
        const auto passed = marker->passed;

        // The step holds the link itself: a session's pointer may be empty while the link,
        // stopping, still runs it.
        link.enqueue ([&link, marker] (SendQueueAction a)
        {
            if (a == SendQueueAction::start)
            {
                marker->passed->store (true);
                link.resetActiveSendEvent();
            }
        }, "barrier", true);
        marker.reset();

        return test::pumpMessagesUntil ("the link's queue to pass the barrier's marker", [&] { return passed->load(); })
            && test::handlePostedMessages();
    }

    /** The device peer on a pseudo-terminal in a test folder of its own, with the program's base
        folders there too and the log captured; the link under test is the suite's. */
    class Session
    {
    public:
        /** Starts the peer at <folder>/link/port with its files in <folder>/store and these options. */
        explicit Session (const juce::StringArray& extraPeerOptions = {})
        {
            peerOptions.addArray (extraPeerOptions);
            started = peer.start (folder / "link/port", peerOptions);
        }

        virtual ~Session() = default;

        /** The barrier: the link's half (when the link is enabled and connected), then the peer's. A case
            asserts on the record it returns; a failed barrier is a failure of the case. */
        PeerRecord settle()
        {
            if (commandLayer != nullptr && commandLayer->isEnabled() && commandLayer->isConnected() && ! drainQueue (*commandLayer))
            {
                ADD_FAILURE() << "the link's queue did not drain";
                return PeerRecord ({}, "the link's queue did not drain");
            }

            auto record = peer.sync();
            EXPECT_TRUE (record.isComplete()) << record.getFailure();
            return record;
        }

        /** For the program's own clock when only the peer sees what it does (a poll): barriers,
            one after another, until the record since the call holds what `done` looks for. */
        PeerRecord settleUntil (const juce::String& awaited, const std::function<bool (const PeerRecord&)>& done)
        {
            PeerRecord record;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) test::patienceMs;

            for (;;)
            {
                record += settle();

                if (done (record))
                    return record;

                if (! record.isComplete() || juce::Time::getMillisecondCounter() > deadline)
                {
                    ADD_FAILURE() << "the peer's record never held " << awaited << "\n" << record.describe();
                    return record;
                }

                // The program's clock runs between the barriers.
                test::pumpMessages (20);
            }
        }

        /** Another device at the link's path, holding the same files: the peer ends, a new one
            starts with the same options and takes these commands first. */
        bool replacePeer (const juce::StringArray& commands = {})
        {
            started = peer.start (folder / "link/port", peerOptions)
                   && std::all_of (commands.begin(), commands.end(), [this] (const juce::String& line) { return peer.command (line); });
            return started;
        }

        /** Enables the link and waits until it is connected to the peer's device (the program's
            detection and first requests run on its own clock). */
        bool connect (Comm& layer, CommProperties& state)
        {
            this->commandLayer = &layer;
            layer.setEnabled (true);
            connected = started && test::pumpMessagesUntil ("the link to connect to the peer", [&]
            {
                return state.getConnectedStatus() == ConnectionStatus::connected && state.getHardwareSerialNumber() == serial;
            });
            return connected;
        }

        test::ScopedLogCapture logs;
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::File store = folder / "store";
        juce::StringArray peerOptions { "--store", store.getFullPathName(), "--serial-number", serial };
        DevicePeerProcess peer;
        bool started = false, connected = false;

        /** The command layer whose queue the barrier's marker passes (connect sets it). */
        Comm* commandLayer = nullptr;
    };

    /** A suite that keeps one session (a Session with what the suite adds) for all its cases, each
        starting on a settled link. */
    template <typename SessionType>
    class SharedSessionTest : public testing::Test
    {
    protected:
        static void SetUpTestSuite()    { session = std::make_unique<SessionType>(); }
        static void TearDownTestSuite() { session.reset(); }

        void SetUp() override
        {
            ASSERT_TRUE (session->connected) << "the peer did not start or connect: " << session->peer.getLastError();
            // What the case before left queued is done and recorded before this case looks.
            ASSERT_TRUE (session->settle().isComplete());
        }

        DevicePeerProcess& peer()   { return session->peer; }

        static inline std::unique_ptr<SessionType> session;
    };
}
