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

    The baseline beside it, paintPlainDiscs: the same image filled, then 32 discs with a radial
    gradient and ten stroked rings drawn straight with juce::Graphics, the renderer's cost of a
    scene of that size without the components.
*/
namespace
{
    void paintVisualizer (benchmark::State& state)
    {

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

namespace
{
    void paintPlainDiscs (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        const auto radius = (float) juce::jmin (width, height) / 12.0f;

        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);

            for (int pad = 0; pad < 32; ++pad)
            {
                const auto centre = juce::Point<float> ((float) width * (0.1f + 0.8f * (float) (pad % 8) / 7.0f),
                                                        (float) height * (0.15f + 0.7f * (float) (pad / 8) / 3.0f));
                g.setGradientFill (juce::ColourGradient (juce::Colours::orange, centre, juce::Colours::transparentBlack,
                                                         centre.translated (radius, 0.0f), true));
                g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
            }

            g.setColour (juce::Colours::white.withAlpha (0.5f));
            for (int ring = 0; ring < 10; ++ring)
            {
                const auto r = radius * (1.0f + 0.4f * (float) ring);
                g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (image.getBounds().getCentre().toFloat()), 2.0f);
            }

            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (paintPlainDiscs)->Args ({ 375, 395 })->Args ({ 975, 393 })->Unit (benchmark::kMicrosecond);
BENCHMARK (paintVisualizer)->Args ({ 375, 395 })->Args ({ 975, 393 })->Unit (benchmark::kMicrosecond);
