#include "RepaintCounter.h"
#include "SliceProbe.h"

#include "ui/perform/PerformTestKit.h"

#include "library/SongEntry.h"
#include "midi/MidiIo.h"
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

    performPageAnimating is the page with only animations moving it: the eight drum pads held, the
    feeder sending their pressure alone (which the parser's glides write, frame by frame), the row
    sliding and the badge breathing from the start, so three animators run at once. Its paints per
    second show whether their frames come together (30) or each on a tick of its own.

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

    constexpr int drumNotes[] = { 36, 38, 42, 49, 43, 45, 51, 70 };

    /** Sends one message a millisecond through the hub on channel 10, across the eight drum pads:
        strikes (a strike, its pressure twice, its release) or, for held pads, pressure alone. */
    class Feeder
    {
    public:
        enum class Stream { strikes, pressure };

        explicit Feeder (Stream stream = Stream::strikes)
        {
            thread = std::thread ([this, stream]
            {
                auto next = std::chrono::steady_clock::now();

                for (int step = 0; ! stopping; ++step)
                {
                    next += std::chrono::milliseconds (1);
                    std::this_thread::sleep_until (next);
                    const auto note = drumNotes[(step / 4) % 8];
                    const auto phase = step % 4;
                    MidiIo::getInstance()->dispatch (stream == Stream::pressure ? juce::MidiMessage::aftertouchChange (10, note, 20 + (step % 100))
                                                   : phase == 0 ? juce::MidiMessage::noteOn (10, note, (juce::uint8) 110)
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

    /** The page on screen, connected, the drums active; null (and the state skipped) without it. */
    PerformView* showPage (benchmark::State& state, Trees& trees, ViewController& controller, RepaintCounter& counter)
    {
        trees.mirror.setModeTuning (KiruMode::Drums, "36,38,42,49,43,45,51,70", false);
        controller.setTrees (trees.application, trees.device);
        controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());
        counter.putOnScreenOver (controller, (int) state.range (0), (int) state.range (1));

        controller.navigateHome (ViewNames::play);
        trees.app.setCommType (CommType::serialCommType);
        trees.link.setConnectedStatus (ConnectionStatus::connected, true);
        trees.mirror.setActiveMode (KiruMode::Drums, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        auto* page = dynamic_cast<PerformView*> (controller.getCurrentView());

        if (page == nullptr)
            state.SkipWithError ("no perform page");

        return page;
    }

    /** The page on screen for the run's length beside the probe and the feeder, and the report.
        Held pads are struck before, and the badge's breath started, for the pressure stream. */
    void runPage (benchmark::State& state, bool slide, Feeder::Stream stream)
    {
        for (auto _ : state)
        {
            Trees trees;
            ViewController controller;
            RepaintCounter counter;
            auto* page = showPage (state, trees, controller, counter);

            if (page == nullptr)
                return;

            if (stream == Feeder::Stream::pressure)
            {
                for (const auto note : drumNotes)
                    MidiIo::getInstance()->dispatch (juce::MidiMessage::noteOn (10, note, (juce::uint8) 110));

                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                page->getVisualizer().getPresetComponent().startPulse();
            }

            std::unique_ptr<Slider> slider;
            if (slide)
                slider = std::make_unique<Slider> (*page);

            SliceProbe probe;
            counter.coverParent();
            probe.start();
            int sent = 0;
            {
                Feeder feeder (stream);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (runSeconds * 1000);
                sent = feeder.sent;
            }
            probe.stop();

            report (state, probe, counter);
            state.counters["midi_per_s"] = (double) sent / runSeconds;
        }
    }

    void performPageUnderMidi (benchmark::State& state)
    {
        runPage (state, state.range (2) != 0, Feeder::Stream::strikes);
    }

    void performPageAnimating (benchmark::State& state)
    {
        runPage (state, true, Feeder::Stream::pressure);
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
BENCHMARK (performPageAnimating)->ArgNames ({ "w", "h" })->Args ({ 375, 667 })->Args ({ 975, 665 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (performPageUnderMidi)->ArgNames ({ "w", "h", "slide" })->Args ({ 375, 667, 1 })->Args ({ 975, 665, 1 })->Args ({ 375, 667, 0 })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
