#pragma once

#include "harness/FakeMidiSystem.h"
#include "harness/MiniDevice.h"
#include "harness/ScriptedTransport.h"

#include "support/TestHelpers.h"

#include "comm/protocol/Comm.h"

#include <gtest/gtest.h>

#include <algorithm>

/** Link options whose serial transport is answered by `device`; `transport` is set to it. No
    MIDI hub, an empty MIDI system, one scripted port. */
inline CommOptions scriptedDeviceOptions (MiniDevice& device, ScriptedTransport*& transport)
{
    CommOptions options;
    auto scripted = std::make_unique<ScriptedTransport>();
    transport = scripted.get();
    transport->setResponder ([&device] (const std::vector<std::uint8_t>& payload) { return device.answer (payload); });
    options.serialTransport = std::move (scripted);
    options.listSerialPorts = [] { return juce::StringArray ("/dev/scripted"); };
    options.useMidiHub = false;
    options.midiSystem = std::make_shared<FakeMidiSystem>();
    return options;
}

/** A device type's tree holding the link's application settings, as Comm::start expects it. */
inline juce::ValueTree applicationTreeWithSettings()
{
    juce::ValueTree tree ("PelundType");
    KiruAppProperties app;
    app.attachOrCreate (tree);
    return tree;
}

/** The requests `device` received after the first `from`. */
inline std::vector<std::vector<std::uint8_t>> requestsSince (const MiniDevice& device, size_t from)
{
    const auto all = device.getReceived();
    return { all.begin() + (std::ptrdiff_t) std::min (from, all.size()), all.end() };
}

/** True once `device` has received the connect list's last request (GET of State 25). The engine
    switches polling on as it accepts the device, before the list runs: after this the polling
    switch is the test's. */
inline bool waitForConnectListEnd (const MiniDevice& device)
{
    return test::pumpMessagesUntil ("the connect list's last request", [&device]
    {
        const auto all = device.getReceived();
        return std::find (all.begin(), all.end(), std::vector<std::uint8_t> { 2, 3, 0, 25 }) != all.end();
    });
}

/** True once the link's queue is empty, nothing is active and no bulk transfer runs, and what
    the link posted on the way has landed in the trees. */
inline bool waitForLinkIdle (Comm& comm)
{
    return test::pumpMessagesUntil ("the link's queue and transfers to run out", [&comm]
    {
        return comm.getSendQueueSize() == 0 && ! comm.isSendEventActiveNow() && comm.getBulkTransferCount() == 0;
    }) && test::handlePostedMessages();
}

/** Starts the layer on the two trees, binds `view` to the device tree it made, connects it to its
    scripted device and waits for the connect list's last request to reach `device`; polling is
    then as asked (the engine switches it on as it accepts the device), and the link is idle. */
template <typename DeviceView>
void startConnected (Comm& comm, const MiniDevice& device, DeviceView& view, juce::ValueTree applicationTree,
                     juce::ValueTree runtimeTree, bool polling = false)
{
    comm.start (applicationTree, runtimeTree);
    view.attachExisting (runtimeTree.getChildWithName (DeviceView::Ids::treeType));
    ASSERT_TRUE (view.isBound());
    comm.setEnabled (true);
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to connect", [&comm] { return comm.isConnected(); }));
    ASSERT_TRUE (waitForConnectListEnd (device));
    comm.setPollingEnabled (polling);
    ASSERT_TRUE (waitForLinkIdle (comm));
}
