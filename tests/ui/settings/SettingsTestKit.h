#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "device/KiruDeviceProperties.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "library/DirectoryCounters.h"
#include "library/SongEntry.h"
#include "shell/UiProperties.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewController.h"

#include "ui/perform/PerformTestKit.h"

#include <gtest/gtest.h>

#include <vector>

/** Trees, a fake firmware access and a controller for the settings dialogs' tests. */
namespace settingstest
{
    /** The firmware access the dialogs get: answers from fields, requests kept. */
    struct FakeFirmwareAccess : FirmwareUpdateAccess
    {
        bool isUpdateThreadRunning() const override                         { return running; }
        bool isNewerThanInstalled (const juce::String& installed) const override
        {
            asked.push_back (installed);
            return newerThan.contains (installed);
        }
        bool wasFeedRead() const override                                   { return feedRead; }
        bool startRequest (const FirmwareUpdateRequest& request) override
        {
            requests.push_back (request);
            return accept;
        }

        bool running = false;
        bool accept = true;
        bool feedRead = false;
        juce::StringArray newerThan;            // installed versions the feed's newest is newer than
        mutable std::vector<juce::String> asked;
        std::vector<FirmwareUpdateRequest> requests;
    };

    /** The run-time root with the device type's tree, the device tree made by the link's mirror
        under it, and the application tree; the wrappers stand in for the link and the rest of the
        program (they create what they wrap). */
    struct Trees
    {
        juce::ValueTree root { "RuntimeRoot" };
        juce::ValueTree device { "PelundType" };
        juce::ValueTree application { "PelundType" };
        KiruAppProperties app;
        CommProperties link;
        KiruDeviceProperties mirror;
        UiProperties ui;
        FirmwareUpdateProperties firmware;
        DirectoryCounters counters;

        Trees()
        {
            root.appendChild (device, nullptr);
            app.attachOrCreate (application);
            link.attachOrCreate (device);
            mirror.attachOrCreate (device);
            ui.attachOrCreate (device);
            firmware.attachOrCreate (device);
            counters.attachOrCreate (application);
            mirror.setListening (true);
            link.setListening (true);
            ui.setListening (true);
            app.setListening (true);
        }

        juce::ValueTree kiru() const    { return mirror.getTree(); }

        void setConnected (bool connected)
        {
            link.setConnectedStatus (connected ? ConnectionStatus::connected : ConnectionStatus::notConnected, true);
        }
    };

    using performtest::runPosted;
    using performtest::mouseDown;
    using performtest::mouseUp;

    /** Down and up: a click as the mouse delivers it. */
    void click (juce::Component& component);

    /** Registers the six settings dialogs (the hardware one on `access`), the framework's
        ok/cancel dialog, a full page "Page" and a page with a back button "Back", on a 375 x 667
        controller whose transitions run on the manual clock it returns. */
    ManualFrameDriver& setUpController (ViewController& controller, Trees& trees, FirmwareUpdateAccess& access);

    /** The names of the stacked views, bottom first. */
    juce::StringArray stackNames (const ViewController& controller);
}
