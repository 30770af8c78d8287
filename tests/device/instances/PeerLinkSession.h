#pragma once

// The second-generation command layer on the device peer's session (harness/PeerSession.h): the
// device type's two trees, the link's state, and the media locations and counters the transfers
// use. The layer's reports of reads and writes reach every transfer that exists, as the program's
// device instance passes them on.

#include "harness/PeerSession.h"

#include "comm/state/KiruAppProperties.h"
#include "device/commands/PelundComm.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "shell/ValueTreeHelpers.h"

namespace peerlink
{
    struct LayerSession : Session
    {
        /** pullRateLimit: the layer's least pull rate (a suite about slow pulls shortens it). Its
            trees are bound; the suite adds its objects and then connects. */
        explicit LayerSession (PullRateLimit pullRateLimit = {})
        {
            // The application's own properties, as a device instance's persistent tree holds them.
            KiruAppProperties app;
            app.attachOrCreate (persistent);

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
            layer->onFileWriteSkipped = [] (const juce::File& file)
            {
                runOnMessageThread ([file] { DeviceMediaTransfer::tellWriteFailed (file, false); });
            };
            layer->start (persistent, runtime);
            link.attachExisting (runtime);
            presets.attachOrCreate (persistent);
            samples.attachOrCreate (persistent);
            songs.attachOrCreate (persistent);
            counters.attachOrCreate (persistent);
        }

        ~LayerSession() override
        {
            layer.reset();
        }

        /** Enables the layer and waits until it is connected to the peer's device. */
        bool connect()      { return Session::connect (*layer, link); }

        juce::ValueTree persistent { "PelundType" }, runtime { "PelundType" };
        CommProperties link;
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        MediaLocations samples { MediaLocations::Ids::SampleLocations };
        MediaLocations songs { MediaLocations::Ids::SongLocations };
        DirectoryCounters counters;
        std::unique_ptr<PelundComm> layer;
    };
}
