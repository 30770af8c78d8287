#include "comm/state/CommProperties.h"
#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "content/GesturePerformance.h"
#include "device/KiruDeviceProperties.h"
#include "ui/perform/DiscVisualizer.h"
#include "ui/perform/VisualizerComponent.h"

#include <benchmark/benchmark.h>

/**
    One paint of the pad display into an image with the software renderer: all 32 pads lit, every
    mode tilted and spun, ten ripples running on the drums. Run the Release build under Xvfb with
    SOLVANE_NO_OPENGL=1; quote the figures as ratios against a run side by side.
*/
namespace
{
    void paintVisualizer (benchmark::State& state)
    {
        static juce::ScopedJuceInitialiser_GUI juce;

        juce::ValueTree device ("PelundType");
        CommProperties link;
        link.attachOrCreate (device);
        KiruDeviceProperties mirror;
        mirror.attachOrCreate (device);
        link.setConnectedStatus (ConnectionStatus::connected, true);

        VisualizerComponent visualizer (device, Gesture::Performance::createDefaultTree());
        auto& clock = visualizer.getAnimator().useManualClock();
        const auto width = (int) state.range (0), height = (int) state.range (1);
        visualizer.setSize (width, height);

        const Gesture::Performance performance (visualizer.getPerformanceTree());

        for (int mode = 0; mode < 4; ++mode)
        {
            Gesture::Mode m (performance.getMode (mode));
            m.setTilt (0.3f);
            m.setSpin (0.7f);

            for (int pad = 0; pad < 8; ++pad)
            {
                Gesture::Pad p (m.getPads().getChild (pad));
                p.setVelocity (0.3f + 0.08f * (float) pad);
                p.setRadiate (0.5f);
                p.setPressure (0.6f);
            }
        }

        auto& drums = *dynamic_cast<DiscVisualizer*> (visualizer.getVisualizer (KiruMode::Drums));
        for (int ripple = 0; ripple < DiscVisualizer::numRipples; ++ripple)
            drums.startRipple (0.1f);
        for (int frame = 0; frame < 3; ++frame)
            clock.tick();

        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            visualizer.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (paintVisualizer)->Args ({ 375, 395 })->Args ({ 975, 393 })->Unit (benchmark::kMicrosecond);
