// The sample page's message-thread load while it records.
//   MeterPaint            AudioLevelComponent::paint of a 375 x 375 meter over a loud recording
//                         (the disc at full width): ns per paint
//   Recording20s          a 20 s recording on the Null device (48 kHz, 6 inputs, blocks of 512, its
//                         own audio thread), the meter painted every 33 ms; a probe thread posts to
//                         the message thread every 2 ms and the message thread notes how late each
//                         post ran: longestSliceMs is the worst lateness, the stop's flush included
//                         (stopMs); goal: none over 16 ms
// Run from a Release build: build/release/bench/samples/sample_page_bench
#include "engine/output/NullAudioDevice.h"
#include "engine/output/NullAudioDeviceType.h"
#include "engine/samples/SampleRecordController.h"
#include "ui/perform/AudioLevelComponent.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
    /** The program's temporary folder below one of the benchmark's own. */
    struct Folders
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sample_page_bench", "");

        Folders()
        {
            root.createDirectory();
            ::setenv ("SOLVANE_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
            ::setenv ("SOLVANE_DOCUMENTS_DIR", root.getChildFile ("documents").getFullPathName().toRawUTF8(), 1);
            ::setenv ("SOLVANE_PUBLIC_DOCUMENTS_DIR", root.getChildFile ("public").getFullPathName().toRawUTF8(), 1);
        }

        ~Folders()      { root.deleteRecursively(); }
    };

    juce::AudioBuffer<float> tone (int channels, int frames, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, frames);

        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));

        return b;
    }

    /** A manager on the Null device with that many inputs playing a loud tone. */
    struct Device
    {
        juce::AudioDeviceManager manager;

        Device (int inputs, bool manualPumping)
        {
            NullAudioDevice::Settings settings;
            settings.numInputs = inputs;
            settings.inputLoop = tone (inputs, 48000, 0.9f);
            settings.manualPumping = manualPumping;
            juce::BigInteger active;
            active.setRange (0, inputs, true);
            NullAudioDeviceType::openNullDevice (manager, std::move (settings), 48000.0, 512, active);
        }

        ~Device()       { manager.closeAudioDevice(); }

        NullAudioDevice* device()   { return dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice()); }
    };

    /** Everything a recording needs: JUCE, the folders, the device and the recorder. */
    struct RecordingRig
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Folders folders;
        Device device;
        juce::AudioSourcePlayer player;
        SampleRecordController recorder { device.manager, player };

        RecordingRig (int inputs, bool manualPumping) : device (inputs, manualPumping) {}
    };

    void meterPaint (benchmark::State& state)
    {
        RecordingRig rig (1, true);
        auto& recorder = rig.recorder;

        if (! recorder.startRecording())
        {
            state.SkipWithError ("the recording did not start");
            return;
        }

        rig.device.device()->pump (4);
        AudioLevelComponent meter (&recorder);
        meter.setSize (375, 375);
        meter.startTimer (33);
        juce::Image image (juce::Image::ARGB, 375, 375, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            meter.paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (187, 187));
        }

        meter.stopTimer();
        recorder.stopRecording();
    }

    /** Posts to the message thread every 2 ms; the message thread notes how late each post ran. */
    class Probe : public juce::HighResolutionTimer
    {
    public:
        ~Probe() override   { stopTimer(); }

        void hiResTimerCallback() override
        {
            const auto posted = juce::Time::getMillisecondCounterHiRes();
            // Shared: a post may still be queued when the probe goes.
            juce::MessageManager::callAsync ([worst = longest, posted]
            {
                const auto late = juce::Time::getMillisecondCounterHiRes() - posted;
                if (late > worst->load())
                    worst->store (late);
            });
        }

        std::shared_ptr<std::atomic<double>> longest = std::make_shared<std::atomic<double>> (0.0);
    };

    /** Paints the meter into an image at the page's refresh rate, as the screen would. */
    class MeterPainter : public juce::Timer
    {
    public:
        explicit MeterPainter (AudioLevelComponent& m) : meter (m) {}

        void timerCallback() override
        {
            juce::Graphics g (image);
            meter.paint (g);
        }

        AudioLevelComponent& meter;
        juce::Image image { juce::Image::ARGB, 375, 375, true };
    };

    void recording20s (benchmark::State& state)
    {
        // 6 inputs: the recorder's WAV writer refuses the 7.0 and 7.1 layouts that 7 and 8 give.
        RecordingRig rig (6, false);
        auto& recorder = rig.recorder;
        AudioLevelComponent meter (&recorder);
        meter.setSize (375, 375);
        MeterPainter painter (meter);

        double longest = 0.0, stopMs = 0.0;

        for (auto _ : state)
        {
            if (! recorder.startRecording())
            {
                state.SkipWithError ("the recording did not start");
                return;
            }

            meter.startTimer (33);
            painter.startTimer (33);
            Probe probe;
            probe.startTimer (2);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20000);

            const auto stopStart = juce::Time::getMillisecondCounterHiRes();
            recorder.stopRecording();
            stopMs = juce::Time::getMillisecondCounterHiRes() - stopStart;

            meter.stop();
            painter.stopTimer();
            probe.stopTimer();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            longest = juce::jmax (probe.longest->load(), stopMs);
        }

        state.counters["longestSliceMs"] = longest;
        state.counters["stopMs"] = stopMs;
    }
}

BENCHMARK (meterPaint);
BENCHMARK (recording20s)->Unit (benchmark::kMillisecond)->Iterations (1);
