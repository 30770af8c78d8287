// The song actions on the real command layer over a scripted transport: a song pull whose device
// falls silent never completes, and when the link then disconnects the context gives it up.

#include "device/commands/ScriptedDevice.h"
#include "support/TestHelpers.h"

#include "device/commands/PelundComm.h"
#include "library/LibraryContext.h"
#include "library/SongManager.h"

#include <gtest/gtest.h>

TEST (SongActionsLinkTests, APullCutOffByADisconnectIsGivenUp)
{
    juce::ValueTree runtimeRoot ("RuntimeRoot"), applicationTree = applicationTreeWithSettings();
    RuntimeRootProperties runtime;
    runtime.attachOrCreate (runtimeRoot);
    runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
    juce::ValueTree root ("PelundType");
    runtime.getTree().appendChild (root, nullptr);

    MiniDevice device;
    ScriptedTransport* transport = nullptr;
    PelundComm layer (scriptedDeviceOptions (device, transport));
    layer.start (applicationTree, root);
    layer.setEnabled (true);
    ASSERT_TRUE (test::pumpMessagesUntil ("the layer to connect", [&] { return layer.isConnected(); }));
    ASSERT_TRUE (test::pumpMessagesUntil ("the layer's queue to run out", [&] { return layer.getSendQueueSize() == 0 && ! layer.isSendEventActiveNow(); }));

    LibraryContext context;
    SongManager::bindViewModel (context, {}, root);
    // The layer posts its state to the tree: it lands on the message thread after isConnected.
    ASSERT_TRUE (test::pumpMessagesUntil ("the tree to say connected", [&] { return context.comm.isConnected(); }));
    int done = 0, pulled = 0;
    context.onDone = [&] { ++done; };

    // The device falls silent: the pull's first request waits for an answer that never comes.
    const auto sentBefore = transport->sentCount();
    transport->setResponder ([] (const std::vector<std::uint8_t>&) { return std::optional<std::vector<std::uint8_t>>(); });
    SongManager::pullSongThen (context, [&] { ++pulled; });
    ASSERT_TRUE (test::pumpMessagesUntil ("the pull's request", [&] { return transport->sentCount() > sentBefore; }));

    runtime.toggleSystemRequestedQuit();
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::holdQuit);

    test::ScopedLogCapture logs;
    layer.setEnabled (false);
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to notice the loss", [&] { return ! context.comm.isConnected(); }));

    EXPECT_FALSE (context.awaitingSongPull);
    EXPECT_EQ (done, 1);
    EXPECT_EQ (pulled, 0);
    EXPECT_TRUE (logs.contains ("song pull completed; it is given up"));

    runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
    runtime.toggleSystemRequestedQuit();
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);

    layer.stop();
    EXPECT_EQ (pulled, 0);
}
