#include "RepaintCounter.h"
#include "SliceProbe.h"

#include "ui/perform/PerformTestKit.h"

#include "library/SongEntry.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/perform/SampleView.h"
#include "ui/perform/SliderView.h"

#include <benchmark/benchmark.h>

#include <functional>

#include <sys/resource.h>

/**
    The start view ("Slider") on screen for 12 s with the live perform page as PLAY, under a view
    controller as the program has it, a probe posting a timestamped message every millisecond (its
    delays bound the message-thread slices, see SliceProbe):
      startViewIdle       the baseline: the start view showing PLAY, nothing asked of it
      startViewSlides     a slide every 600 ms: PLAY to PRESETS, PRESETS to SAMPLE (over PLAY),
                          SAMPLE to PLAY, and round again
      startViewDialogs    a message dialog rising over the start view every 1.2 s and going back
                          600 ms later; warm=1 has one dialog risen and gone before the figures
                          start, so the first one's fonts and caches are not in them
      startViewDialogsAfterRest  the same dialog risen for 600 ms after the window painted
                          nothing for 4 s (JUCE's X11 window lets its backing image go after 3 s
                          unpainted and makes a new one for the next paint)
      startViewListings   every 4 s (from 0.5 s) a burst of 50 folder listings, one posted message each as the
                          link delivers them (each=1), or all in one message (each=0): the status
                          bar's scanning text and the synchronising message, which rises on the
                          first and closes 3 s after the last
    Counters: the probe's (slice_max_ms, slice_p99_ms, the message thread's own CPU time between
    arrivals), the window's paint passes per second, the message thread's minor page faults in the
    run, the steps taken. PerformPageSlicesBench's emptyWindowBaseline is the machine's own figure
    at the same sizes.

    PRESETS and SAMPLE are the program's own pages: the preset library (empty here; a full one has
    figures of its own in LibraryPageBench) and the sample page with no audio device open. Run the
    Release build under Xvfb with SOLVANE_NO_OPENGL=1 (and
    bench/support/intern_wm_atoms.py on a bare server).
*/
namespace
{
    constexpr int runMs = 12000;

    /** The calling thread's minor page faults so far: memory touched for the first time. Where
        faulting is dear (a virtual machine's is tens of microseconds a page), a slice that touches
        a fresh window-sized image costs more than a frame, so the count tells such slices from the
        machine's load. */
    long messageThreadMinorFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    /** Runs the step on the message thread every period (the first after firstMs), counting the steps. */
    struct Every : juce::Timer
    {
        Every (int periodMs, std::function<void()> stepToRun, int firstMs = 0)
            : period (periodMs), step (std::move (stepToRun))
        {
            startTimer (firstMs > 0 ? firstMs : periodMs);
        }

        ~Every() override { stopTimer(); }

        void timerCallback() override
        {
            if (getTimerInterval() != period)
                startTimer (period);
            step();
            ++steps;
        }

        const int period;
        std::function<void()> step;
        int steps = 0;
    };

    /** The controller on screen with the start view showing PLAY, connected over serial in Drums,
        the edit-buffer song on the device tree. */
    struct Rig
    {
        Rig (int width, int height)
        {
            editSong.setName ("Night Drive");
            trees.device.appendChild (editSong.getTree(), nullptr);
            trees.mirror.setModeTuning (KiruMode::Drums, "36,38,42,49,43,45,51,70", false);
            controller.setTrees (trees.application, trees.device);
            controller.registerView ({
                { ViewNames::slider,         SliderView::makeFactory (ViewController::factoryFor<PresetLibraryView>(),
                                                                      makeSampleView) },
                { ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>() },
                { ViewNames::messageDialog,  ViewController::factoryFor<MessageDialog>() } });

            trees.app.setCommType (CommType::serialCommType);
            trees.setConnected (true);
            trees.mirror.setActiveMode (KiruMode::Drums, false);

            counter.putOnScreenOver (controller, width, height);
            controller.navigateHome (ViewNames::slider);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        }

        ~Rig()
        {
            controller.clearViews();
        }

        SliderView* startView() const
        {
            return controller.getNumViews() > 0 ? dynamic_cast<SliderView*> (controller.getView (0)) : nullptr;
        }

        bool isDialogShown() const   { return controller.getNumViews() > 1; }

        /** Raises the message dialog over the start view, or sends the one shown back; true when it raised one. */
        bool openOrCloseDialog()
        {
            if (isDialogShown())
            {
                controller.goBack (false);
                return false;
            }

            SolvaneViewProperties request (ViewNames::messageDialog, true);
            MessageDialogProperties message;
            message.attachOrCreate (request.getTree());
            message.setMessage ("Your Kiru was restored to its last saved state.");
            controller.navigateTo (request.getTree());
            return true;
        }

        /** Runs the message loop for the run with the probe on, then the steps' timer stops (before
            the probe's last messages are waited for, so no step is posted after them); then the
            probe's and the paint counters. */
        void measure (benchmark::State& state, Every* steps = nullptr)
        {
            SliceProbe probe;
            counter.coverParent();
            const auto faultsBefore = messageThreadMinorFaults();
            probe.start();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (runMs);
            if (steps != nullptr)
                steps->stopTimer();
            probe.stop();
            probe.addCounters (state);
            state.counters["paints_per_s"] = counter.paints * 1000.0 / runMs;
            state.counters["minor_faults"] = (double) (messageThreadMinorFaults() - faultsBefore);
        }

        performtest::Trees trees;
        SongEntry editSong;
        ViewController controller;
        RepaintCounter counter;
    };

    bool haveStartView (benchmark::State& state, const Rig& rig)
    {
        if (rig.startView() != nullptr)
            return true;

        state.SkipWithError ("no start view");
        return false;
    }

    void startViewIdle (benchmark::State& state)
    {
        for (auto _ : state)
        {
            Rig rig ((int) state.range (0), (int) state.range (1));
            if (! haveStartView (state, rig))
                return;

            rig.measure (state);
        }
    }

    void startViewSlides (benchmark::State& state)
    {
        for (auto _ : state)
        {
            Rig rig ((int) state.range (0), (int) state.range (1));
            if (! haveStartView (state, rig))
                return;

            const int order[] = { SliderView::presetsPage, SliderView::samplePage, SliderView::playPage };
            Every slides (600, [&rig, &order, next = 0]() mutable
            {
                if (auto* view = rig.startView())
                    view->slideToPage (order[next++ % 3]);
            });

            rig.measure (state, &slides);
            state.counters["slides"] = slides.steps;
        }
    }

    void startViewDialogs (benchmark::State& state)
    {
        for (auto _ : state)
        {
            Rig rig ((int) state.range (0), (int) state.range (1));
            if (! haveStartView (state, rig))
                return;

            int opened = 0;
            const auto openOrClose = [&rig, &opened] { opened += rig.openOrCloseDialog() ? 1 : 0; };

            // warm: one dialog risen and gone before the figures start (fonts and caches made).
            if (state.range (2) != 0)
            {
                for (int step = 0; step < 2; ++step)
                {
                    openOrClose();
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
                }

                opened = 0;
            }

            Every dialogs (600, openOrClose);

            rig.measure (state, &dialogs);
            state.counters["dialogs"] = opened;
        }
    }

    void startViewDialogsAfterRest (benchmark::State& state)
    {
        constexpr juce::uint32 restMs = 4000, shownMs = 600;

        for (auto _ : state)
        {
            Rig rig ((int) state.range (0), (int) state.range (1));
            if (! haveStartView (state, rig))
                return;

            int opened = 0;
            auto lastStep = juce::Time::getMillisecondCounter();

            Every steps (50, [&]
            {
                const auto now = juce::Time::getMillisecondCounter();

                if (now - lastStep < (rig.isDialogShown() ? shownMs : restMs))
                    return;

                lastStep = now;
                opened += rig.openOrCloseDialog() ? 1 : 0;
            });

            rig.measure (state, &steps);
            state.counters["dialogs"] = opened;
        }
    }

    void startViewListings (benchmark::State& state)
    {
        const auto eachPosted = state.range (2) != 0;

        for (auto _ : state)
        {
            Rig rig ((int) state.range (0), (int) state.range (1));
            if (! haveStartView (state, rig))
                return;

            const juce::StringArray folders { "/Songs", "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" };
            int listings = 0, syncMessages = 0;
            bool wasShown = false;

            const auto listing = [&rig, &folders, &listings]
            {
                const auto path = folders[listings % folders.size()];
                rig.trees.mirror.setFileListDirectoryPath (path);
                rig.trees.mirror.setFileListDirectoryData ("entries of " + path + " " + juce::String (listings));
                ++listings;
            };

            Every bursts (4000, [&]
            {
                for (int i = 0; i < 50; ++i)
                {
                    if (eachPosted)
                        juce::MessageManager::callAsync (listing);
                    else
                        listing();
                }
            }, 500);

            Every watch (50, [&]
            {
                const auto shown = rig.startView() != nullptr && rig.startView()->isSyncMessageShown();
                syncMessages += shown && ! wasShown ? 1 : 0;
                wasShown = shown;
            });

            rig.measure (state, &bursts);
            state.counters["listings"] = listings;
            state.counters["sync_messages"] = syncMessages;
        }
    }
}

BENCHMARK (startViewIdle)->ArgNames ({ "w", "h" })->Args ({ 375, 667 })->Args ({ 975, 665 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (startViewSlides)->ArgNames ({ "w", "h" })->Args ({ 375, 667 })->Args ({ 975, 665 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (startViewDialogs)->ArgNames ({ "w", "h", "warm" })->Args ({ 375, 667, 0 })->Args ({ 975, 665, 0 })->Args ({ 375, 667, 1 })->Args ({ 975, 665, 1 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (startViewDialogsAfterRest)->ArgNames ({ "w", "h" })->Args ({ 375, 667 })->Args ({ 975, 665 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (startViewListings)->ArgNames ({ "w", "h", "each" })->Args ({ 375, 667, 1 })->Args ({ 975, 665, 1 })->Args ({ 375, 667, 0 })
    ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
