// The sample page's meter and a long recording, with the window on screen (run under Xvfb with
// SOLVANE_NO_OPENGL=1):
//   paintLevelMeter/<width>   one AudioLevelComponent::paint at a width while a recording's input
//                             (all eight channels) peaks at -6 dBFS; beside it paintPlainDisc, the same disc filled straight
//   recordingSlices/<inputs>  a 20 s recording from the Null device (48 kHz, 512 frames, 8 inputs
//                             playing a -6 dBFS tone, 8 or 6 of them active) with the meter repainting at 30 Hz; a probe
//                             posting every 2 ms bounds the message-thread slices (SliceProbe), the
//                             stop's flush included (start_ms and stop_ms are those calls alone, wall
//                             clock; start_cpu_ms and stop_cpu_ms the message thread's CPU time in them)
//   idleSlices                the baseline: the same window and probe for 5 s, no recording
#include "SliceProbe.h"

#include "audiooutput/NullAudioDevice.h"
#include "audiooutput/NullAudioDeviceType.h"
#include "samples/SampleRecordController.h"
#include "shell/SystemFolders.h"
#include "ui/perform/AudioLevelComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numInputs = 8;

    // One second of a 440 Hz sine, the same on all channels. It holds exactly 440 cycles, so the
    // end meets the beginning without a jump when the buffer is repeated; a frequency that is not
    // a whole number would break that. The peak of 0.5 is about -6 dBFS.
    juce::AudioBuffer<float> tone()
    {
        juce::AudioBuffer<float> loop (numInputs, (int) sampleRate);
        for (int i = 0; i < loop.getNumSamples(); ++i)
        {
            const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate);
            for (int c = 0; c < numInputs; ++c)
                loop.setSample (c, i, v);
        }
        return loop;
    }

    /** A manager with the Null device open on every input, a player and the recorder's controller. */
    struct Rig
    {
        explicit Rig (bool manualPumping, int activeInputs = numInputs)
        {
            SystemFolders::getTemporaryFolder().createDirectory();
            NullAudioDevice::Settings settings;
            settings.numInputs = numInputs;
            settings.inputLoop = tone();
            settings.manualPumping = manualPumping;
            juce::BigInteger inputs;
            // Sets the lowest bits, one per active input: 6 gives bits 0 to 5. The device still
            // has all eight inputs, and the tone still fills eight channels.
            inputs.setRange (0, activeInputs, true);
            // A failure is kept, not thrown: whoever makes a Rig must find error empty before
            // recording or using device().
            error = NullAudioDeviceType::openNullDevice (manager, std::move (settings), sampleRate, 512, inputs);
        }

        ~Rig()
        {
            // Members would be destroyed only after this body, so without the reset the device
            // would be closed while the controller, made on this manager, was still alive.
            controller.reset();
            manager.closeAudioDevice();
        }

        // Null when no device is open or the open one is of another type.
        NullAudioDevice* device() { return dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice()); }

        juce::AudioDeviceManager manager;
        juce::AudioSourcePlayer player;
        juce::String error;
        // Declared last because its initialiser uses manager and player, which must be built by
        // then.
        std::unique_ptr<SampleRecordController> controller = std::make_unique<SampleRecordController> (manager, player);
    };

    void paintLevelMeter (benchmark::State& state)
    {
        Rig rig (true);
        // The order matters: startRecording() is not called when the device failed to open.
        if (rig.error.isNotEmpty() || ! rig.controller->startRecording())
        {
            state.SkipWithError (("no recording: " + rig.controller->getLastError()).toRawUTF8());
            return;
        }
        // Pumped by hand before the timed loop and not within it, so no new input arrives between
        // paints.
        rig.device()->pump (4);

        const auto width = (int) state.range (0);
        AudioLevelComponent meter (rig.controller.get());
        meter.setSize (width, width);
        // No dispatch loop runs while the paints are timed, so the timer's callbacks do not fall
        // among them.
        meter.startTimerHz (30);
        // A software image keeps the drawing in plain memory on the CPU, whatever the platform's
        // native image type. paintPlainDisc uses the same kind, so the two times can be compared.
        juce::Image image (juce::Image::ARGB, width, width, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            // The image is not cleared between iterations: each paint goes over the pixels of the
            // last.
            meter.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }

        state.counters["diameter"] = meter.getLastDiameter();
        meter.stopTimer();
        rig.controller->stopRecording();
    }

    void paintPlainDisc (benchmark::State& state)
    {
        const auto width = (int) state.range (0);
        // The level 0.5 is the tone's peak, so the disc has the size that level gives the meter.
        const auto w = (float) width, d = AudioLevelComponent::diameterForLevel (0.5f, w);
        juce::Image image (juce::Image::ARGB, width, width, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.setColour (juce::Colour (AudioLevelComponent::discColour));
            // Centres the disc: at a width of 375 a diameter of 200 would start at 187.5 - 100 =
            // 87.5.
            g.fillEllipse (w / 2 - d / 2, w / 2 - d / 2, d, d);
            benchmark::ClobberMemory();
        }
    }

    struct Window
    {
        // A null meter leaves the window empty, as idleSlices wants it. The meter is not owned and
        // must outlive the window, so callers declare it first.
        explicit Window (AudioLevelComponent* meter)
        {
            content.setSize (375, 667);
            if (meter != nullptr)
            {
                content.addAndMakeVisible (*meter);
                // Centred in the height: (667 - 375) / 2 = 146.
                meter->setBounds (0, 146, 375, 375);
            }
            content.addToDesktop (0);
            content.setVisible (true);
            // Lets the window open and first paint before the caller starts its probe, so that
            // work is not counted as a slice.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }

        juce::Component content;
    };

    void recordingSlices (benchmark::State& state)
    {

        for (auto _ : state)
        {
            Rig rig (false, (int) state.range (0));
            AudioLevelComponent meter (rig.controller.get());
            Window window (&meter);
            SliceProbe probe (std::chrono::milliseconds (2));
            // Started before the recording, so that the slice startRecording() takes on this
            // thread is within the probe's span.
            probe.start();

            const auto startStart = juce::Time::getMillisecondCounterHiRes();
            // The CPU readings sit inside the wall-clock ones. Where wall time is well above CPU
            // time, the thread was waiting or was not scheduled.
            const auto startCpu = SliceProbe::threadCpuMs();
            const auto started = rig.error.isEmpty() && rig.controller->startRecording();
            const auto startCpuMs = SliceProbe::threadCpuMs() - startCpu;
            const auto startMs = juce::Time::getMillisecondCounterHiRes() - startStart;

            if (! started)
            {
                probe.stop();
                state.SkipWithError (("no recording: " + rig.controller->getLastError()).toRawUTF8());
                return;
            }

            meter.startTimerHz (30);
            // Dispatching here is what lets the meter's timer and the probe's messages run; a
            // plain sleep would block both for the 20 s.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20000);
            const auto stopStart = juce::Time::getMillisecondCounterHiRes();
            const auto stopCpu = SliceProbe::threadCpuMs();
            rig.controller->stopRecording();
            const auto stopCpuMs = SliceProbe::threadCpuMs() - stopCpu;
            const auto stopMs = juce::Time::getMillisecondCounterHiRes() - stopStart;
            meter.stop();
            // Gives messages still queued after the stop time to be handled while the probe is
            // running.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            probe.stop();

            probe.addCounters (state);
            state.counters["start_ms"] = startMs;
            state.counters["stop_ms"] = stopMs;
            state.counters["start_cpu_ms"] = startCpuMs;
            state.counters["stop_cpu_ms"] = stopCpuMs;
            // Read after the stop, in units of a million bytes.
            state.counters["file_MB"] = (double) rig.controller->getTempFile().getSize() / 1.0e6;
        }
    }

    void idleSlices (benchmark::State& state)
    {

        for (auto _ : state)
        {
            Window window (nullptr);
            SliceProbe probe (std::chrono::milliseconds (2));
            probe.start();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5000);
            probe.stop();
            probe.addCounters (state);
        }
    }
}

BENCHMARK (paintPlainDisc)->Arg (375)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintLevelMeter)->Arg (375)->Unit (benchmark::kMicrosecond);
BENCHMARK (idleSlices)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
// The arguments are the active inputs handed to Rig. One iteration already lasts over 20 s, and
// since most of that is waiting, real time is reported instead of CPU time.
BENCHMARK (recordingSlices)->Arg (8)->Arg (6)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
