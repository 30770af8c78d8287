#pragma once

#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"

#include "device/commands/PelundComm.h"

#include <memory>

/** Starts the Python device peer at <folder>/link/port, its file store in <folder>/store, and the
    second-generation command layer on the two trees over the peer's port (started, not yet
    enabled). The reason when the peer did not start, else empty. */
inline juce::String startPeerLink (const juce::File& folder, DevicePeerProcess& peer, std::unique_ptr<PelundComm>& comm,
                                   juce::ValueTree persistent, juce::ValueTree runtime)
{
    if (! peer.start (folder.getChildFile ("link/port"), { "--store", folder.getChildFile ("store").getFullPathName() }))
        return "the peer did not start: " + peer.getLastError();

    comm = std::make_unique<PelundComm> (peerLinkOptions (peer.getPortPath()));
    comm->start (persistent, runtime);
    return {};
}
