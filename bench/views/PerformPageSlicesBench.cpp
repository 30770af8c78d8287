#include "RepaintCounter.h"
#include "SliceProbe.h"

#include "ui/perform/PerformTestKit.h"

#include "comm/MidiIo.h"
#include "library/SongEntry.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/PerformView.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

/**
    The perform page on screen for 10 s while a feeder thread sends 1,000 MIDI messages a second
    through the MIDI hub (drum strikes with their pressure), the settings row sliding open and shut
    every second (slide 1; 0 leaves it shut) and the preset badge breathing. A probe posts a
    timestamped message every millisecond; its delays bound the message-thread slices (see
    SliceProbe). Counters: the largest delay and the 99th percentile in ms, the window's paint
    passes per second (the page animates at 30 frames a second).

    The baseline beside it: the same window size showing an empty component, the same probe, no
    feeder, which is what the probe measures of the machine itself.

    Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1; on a bare server (no window
    manager) run bench/support/intern_wm_atoms.py first.
*/
namespace
{
    constexpr int runSeconds = 10;

    /** The page's trees, with the edit-buffer song on the device tree. */
    struct Trees : performtest::Trees
    {
        Trees()
        {
            editSong.setName ("Night Drive");
            device.appendChild (editSong.getTree(), nullptr);
        }

        SongEntry editSong;
    };

    /** Sends one message a millisecond through the hub: a strike, its pressure twice, its release,
        across the eight drum pads on channel 10. */
    class Feeder
    {
    public:
        Feeder()
        {
            thread = std::thread ([this]
            {
                const int notes[] = { 36, 38, 42, 49, 43, 45, 51, 70 };
                auto next = std::chrono::steady_clock::now();

                for (int step = 0; ! stopping; ++step)
                {
                    next += std::chrono::milliseconds (1);
                    std::this_thread::sleep_until (next);
                    const auto note = notes[(step / 4) % 8];
                    const auto phase = step % 4;
                    MidiIo::getInstance()->dispatch (phase == 0 ? juce::MidiMessage::noteOn (10, note, (juce::uint8) 110)
                                                   : phase == 3 ? juce::MidiMessage::noteOff (10, note)
                                                                : juce::MidiMessage::aftertouchChange (10, note, 40 + 40 * phase));
                    ++sent;
                }
            });
        }

        ~Feeder()
        {
            stopping = true;
            thread.join();
        }

        std::atomic<int> sent { 0 };

    private:
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    /** Toggles the settings row every second. */
    struct Slider : juce::Timer
    {
        explicit Slider (PerformView& p) : page (p) { startTimer (1000); }
        void timerCallback() override { page.animateSettingsRow (open = ! open); }

        PerformView& page;
        bool open = false;
    };

    void report (benchmark::State& state, const SliceProbe& probe, const RepaintCounter& counter)
    {
        probe.addCounters (state);
        state.counters["paints_per_s"] = (double) counter.paints / runSeconds;
    }

    void performPageUnderMidi (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);

        for (auto _ : state)
        {
            Trees trees;
            trees.mirror.setModeTuning (KiruMode::Drums, "36,38,42,49,43,45,51,70", false);
            ViewController controller;
            controller.setTrees (trees.application, trees.device);
            controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());
            RepaintCounter counter;
            counter.putOnScreenOver (controller, width, height);

            controller.navigateHome (ViewNames::play);
            trees.app.setCommType (CommType::serialCommType);
            trees.link.setConnectedStatus (ConnectionStatus::connected, true);
            trees.mirror.setActiveMode (KiruMode::Drums, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

            auto* page = dynamic_cast<PerformView*> (controller.getCurrentView());
            if (page == nullptr)
            {
                state.SkipWithError ("no perform page");
                return;
            }

            std::unique_ptr<Slider> slider;
            if (state.range (2) != 0)
                slider = std::make_unique<Slider> (*page);
            SliceProbe probe;
            counter.coverParent();
            probe.start();
            int sent = 0;
            {
                Feeder feeder;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (runSeconds * 1000);
                sent = feeder.sent;
            }
            probe.stop();

            report (state, probe, counter);
            state.counters["midi_per_s"] = (double) sent / runSeconds;
        }
    }

    void emptyWindowBaseline (benchmark::State& state)
    {

        for (auto _ : state)
        {
            juce::Component window;
            RepaintCounter counter;
            counter.putOnScreenOver (window, (int) state.range (0), (int) state.range (1));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

            SliceProbe probe;
            counter.coverParent();
            probe.start();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (runSeconds * 1000);
            probe.stop();

            report (state, probe, counter);
        }
    }
}

BENCHMARK (emptyWindowBaseline)->Args ({ 375, 667 })->Args ({ 975, 665 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (performPageUnderMidi)->ArgNames ({ "w", "h", "slide" })->Args ({ 375, 667, 1 })->Args ({ 975, 665, 1 })->Args ({ 375, 667, 0 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
