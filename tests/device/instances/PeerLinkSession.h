#pragma once

// The second-generation command layer over a socat pseudo-terminal against the Python device peer
// (its file store in a test folder, the serial number K2A0001234), with the device type's two
// trees, the link's state and the media locations and counters the transfers use. The link's
// reports of reads and writes reach every transfer that exists. For suites that keep one peer
// and one connection.

#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "support/TestHelpers.h"

#include "device/commands/PelundComm.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "shell/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace peerlink
{
    inline const juce::String serial { "K2A0001234" };

    struct Session
    {
        /** pullRateLimit: the link's least pull rate (a suite about slow pulls shortens it). */
        explicit Session (PullRateLimit pullRateLimit = {})
        {
            store = folder / "store";
            const auto where = folder / "link";
            where.createDirectory();

            if (! peer.start (where, { "--store", store.getFullPathName(), "--serial-number", serial }))
                return;

            auto options = peerLinkOptions (peer.getPortPath());
            options.pullRateLimit = pullRateLimit;
            layer = std::make_unique<PelundComm> (std::move (options));
            layer->onFileReadStored = [] (const juce::File& file, const PelundComm::ReadOutcome& outcome)
            {
                runOnMessageThread ([file, outcome] { DeviceMediaTransfer::tellReadStored (file, outcome); });
            };
            layer->onFileWriteFailed = [] (const juce::File& file)
            {
                runOnMessageThread ([file] { DeviceMediaTransfer::tellWriteFailed (file); });
            };
            layer->start (persistent, runtime);
            link.attachExisting (runtime);
            presets.attachOrCreate (persistent);
            samples.attachOrCreate (persistent);
            songs.attachOrCreate (persistent);
            counters.attachOrCreate (persistent);
        }

        /** Enables the link and waits for the peer to be connected. */
        void connect()
        {
            if (layer == nullptr)
                return;

            layer->setEnabled (true);
            connected = test::pumpMessagesUntil ([this]
            {
                return link.getConnectedStatus() == ConnectionStatus::connected && link.getHardwareSerialNumber() == serial;
            }, 60000);
        }

        /** Waits until the link has answered everything queued on it so far and the peer has
            reported what that did: an operation may end (its onDone) before the last requests it
            queued have gone (a send's slot load), and the suite's cases share the link. */
        bool settle (int timeoutMs = 30000)
        {
            if (layer == nullptr)
                return false;

            // The marker leaves the queue only once every entry before it is done with. The step
            // holds the layer itself: the session's pointer may be empty while the layer, stopping,
            // still runs it.
            auto reached = std::make_shared<std::atomic<bool>> (false);
            layer->enqueue ([link = layer.get(), reached] (SendQueueAction a)
            {
                if (a == SendQueueAction::start)
                {
                    reached->store (true);
                    link->resetActiveSendEvent();
                }
            }, "settle", true);

            // The peer reports a request before it answers it, and a command's "done" after all it
            // reported before: once that arrives, every event of the requests answered is in.
            return test::pumpMessagesUntil ([&] { return reached->load(); }, timeoutMs) && peer.command ("delay 0");
        }

        ~Session()
        {
            layer.reset();
        }

        test::ScopedLogCapture logs;
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::File store;
        DevicePeerProcess peer;
        juce::ValueTree persistent { "PelundType" }, runtime { "PelundType" };
        CommProperties link;
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        MediaLocations samples { MediaLocations::Ids::SampleLocations };
        MediaLocations songs { MediaLocations::Ids::SongLocations };
        DirectoryCounters counters;
        std::unique_ptr<PelundComm> layer;
        bool connected = false;
    };

    /** A suite that keeps one session (a Session with what the suite adds) for all its tests. */
    template <typename SessionType>
    class SharedSessionTest : public testing::Test
    {
    protected:
        static void SetUpTestSuite()    { session = std::make_unique<SessionType>(); }
        static void TearDownTestSuite() { session.reset(); }

        void SetUp() override
        {
            ASSERT_TRUE (session->connected) << "the peer did not start or connect (python3-serial, socat)";
        }

        DevicePeerProcess& peer()   { return session->peer; }

        static inline std::unique_ptr<SessionType> session;
    };
}
