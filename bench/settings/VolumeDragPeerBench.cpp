#include "PeerLinkStart.h"
#include "SliceProbe.h"

#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "support/TestHelpers.h"
#include "ui/settings/SettingsTestKit.h"

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/commands/PelundComm.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/AudioSettingsDialogContent.h"
#include "ui/settings/SettingsViews.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

/**
    The mix dialog ("Audio Settings") on screen at 375 x 667 over the second-generation command
    layer connected to the Python device peer (tests/comm/peer/kiru_peer.py on a pseudo-terminal), the
    volume slider dragged for 2 s at 60 events a second (each event the value a drag gives, set with
    its change notification, up and down the range):
      volumeDragAgainstPeer/1 counters:
        events_per_s          the drag's events
        mix_sets_per_s        the peer's SET frames of the audio-engine group at the active part's
                              volume address, while the drag ran; frames_per_s every frame it saw
                              (the link's polls too)
        end_to_last_set_ms    the drag's last event to the peer's last such SET (both clocks are
                              CLOCK_MONOTONIC); goal under 200 ms
        sets_after_end        those SETs the peer saw after the drag's end (the backlog), and
                              last_value_ok whether the last one carried the drag's last value
        slice_*               the message-thread slices during the drag (SliceProbe, 1 ms)
      volumeDragAgainstPeer/0 the baseline: the same dialog and link for 2 s, no drag (frames_per_s
                              and the slices)
    Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1; the peer needs python3-serial,
    python3-crcmod. The folders are temporary ones (the SOLVANE_* overrides).
*/
namespace
{
    constexpr int width = 375, height = 667;
    constexpr int dragMs = 2000, eventsPerSecond = 60;

    double nowSeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** The link to the peer with the dialog open over a page, connected. */
    struct Session
    {
        Session()
        {
            runtimeRoot.appendChild (runtime, nullptr);
            KiruAppProperties app;
            app.attachOrCreate (persistent);

            error = startPeerLink (folder.get(), peer, comm, persistent, runtime);
            if (error.isNotEmpty())
                return;

            link.attachExisting (runtime);
            mirror.attachExisting (runtime);
            comm->setEnabled (true);

            if (! test::pumpMessagesUntil ("the link to connect to the peer", [this]
            {
                return link.isConnected() && link.getHardwareSerialNumber().isNotEmpty() && mirror.getModeSettings (mirror.getActiveMode()).isValid();
            }))
            {
                error = "no connection to the peer";
                return;
            }

            // The connect list's reads settle before the figures start.
            test::pumpMessages (1500);

            controller.setSize (width, height);
            controller.setTrees (persistent, runtime);
            controller.registerView ("Page", ViewController::factoryFor<SolvaneFullView>());
            registerSettingsViews (controller, firmware);
            controller.addToDesktop (0);
            controller.setTopLeftPosition (0, 0);
            controller.setVisible (true);
            controller.navigateHome ("Page");
            controller.navigateTo (SolvaneViewProperties (ViewNames::audioSettings, true).getTree());
            test::pumpMessages (800);

            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
            mix = dialog != nullptr ? dynamic_cast<AudioSettingsDialogContent*> (dialog->getContent()) : nullptr;

            if (mix == nullptr)
                error = "the mix dialog did not open";
        }

        ~Session()
        {
            controller.clearViews();

            if (comm != nullptr)
                comm->stop();
        }

        /** The peer's SETs at the active part's volume address in a record. */
        std::vector<PeerFrame> volumeSets (const PeerRecord& record) const
        {
            return record.sets ("Audio Engine", (int) KiruComm::volumeAddressForMode (mirror.getActiveMode()));
        }

        juce::ValueTree runtimeRoot { "RuntimeRoot" }, runtime { "PelundType" }, persistent { "PelundType" };
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        test::ScopedLogCapture logs;
        DevicePeerProcess peer;
        std::unique_ptr<PelundComm> comm;
        CommProperties link;
        KiruDeviceProperties mirror;
        settingstest::FakeFirmwareAccess firmware;
        ViewController controller;
        AudioSettingsDialogContent* mix = nullptr;
        juce::String error;
    };

    /** Moves the slider at the events' rate for the drag's length, up and down between 20 and 235. */
    struct Drag : juce::Timer
    {
        explicit Drag (juce::Slider& s) : slider (s) { startTimer (1); }

        void timerCallback() override
        {
            const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
            const auto due = juce::jmin ((int) (elapsedMs * eventsPerSecond / 1000.0) + 1, dragMs * eventsPerSecond / 1000);

            while (events < due)
            {
                const auto phase = (double) (events % 120) / 120.0;
                lastValue = std::round (20.0 + 215.0 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
                slider.setValue (lastValue, juce::sendNotificationSync);
                ++events;
                endSeconds = nowSeconds();
            }

            if (events >= dragMs * eventsPerSecond / 1000)
                stopTimer();
        }

        juce::Slider& slider;
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        int events = 0;
        double lastValue = 0.0, endSeconds = 0.0;
    };

    /** A connected session, or null with the benchmark skipped. */
    std::unique_ptr<Session> openSession (benchmark::State& state)
    {
        auto session = std::make_unique<Session>();

        if (session->error.isEmpty())
            return session;

        state.SkipWithError (session->error.toRawUTF8());
        return nullptr;
    }

    void volumeDragAgainstPeer (benchmark::State& state)
    {
        auto session = openSession (state);
        if (session == nullptr)
            return;

        const auto dragging = state.range (0) != 0;

        for (auto _ : state)
        {
            session->peer.sync();
            PeerRecord record;
            const auto startSeconds = nowSeconds();
            SliceProbe probe;
            probe.start();
            auto endSeconds = startSeconds + dragMs / 1000.0;
            std::unique_ptr<Drag> drag;

            if (dragging)
            {
                drag = std::make_unique<Drag> (session->mix->getSlider (AudioSettingsDialogContent::volumePage));

                while (drag->isTimerRunning())
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

                endSeconds = drag->endSeconds;
            }
            else
            {
                test::pumpMessages (dragMs);
            }

            test::pumpMessages (100);
            probe.stop();

            // The backlog: wait until the peer has seen nothing new at the address for a second.
            record += session->peer.sync();
            auto seen = session->volumeSets (record).size();
            for (int quiet = 0; quiet < 10;)
            {
                test::pumpMessages (100);
                record += session->peer.sync();
                const auto now = session->volumeSets (record).size();
                quiet = now == seen ? quiet + 1 : 0;
                seen = now;
            }

            const auto sets = session->volumeSets (record);
            const auto frames = record.frames().size();
            const auto runSeconds = endSeconds - startSeconds;
            int during = 0, after = 0;

            for (const auto& frame : sets)
                (frame.time <= endSeconds ? during : after) += 1;

            probe.addCounters (state);
            state.counters["frames_per_s"] = (double) frames / (runSeconds + 1.1);
            state.counters["mix_sets_per_s"] = during / runSeconds;

            if (drag != nullptr)
            {
                state.counters["events_per_s"] = drag->events / runSeconds;
                state.counters["sets_after_end"] = after;
                state.counters["end_to_last_set_ms"] = sets.empty() ? -1.0 : (sets.back().time - endSeconds) * 1000.0;
                state.counters["last_value_ok"] = ! sets.empty() && ! sets.back().data.empty() && (int) sets.back().data[0] == (int) drag->lastValue;
            }
        }
    }
}

BENCHMARK (volumeDragAgainstPeer)->ArgName ("drag")->Arg (0)->Arg (1)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
