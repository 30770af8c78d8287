#pragma once

#include "shell/Ticker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    The progress overlay's spinner: a blue pie wedge that turns once every 3.3 s (100 ticks of
    33 ms) and grows with the reported progress, under a fixed picture, on an opaque black disc
    (what lies under the overlay does not show through it). Ignores the mouse.
*/
class KiruWaitingAnimation : public juce::Component
{
public:
    KiruWaitingAnimation();
    ~KiruWaitingAnimation() override;

    /** Any thread: the fraction done; the next repaint shows it. Values above 1 draw a full disc. */
    void setProgress (float fraction) noexcept  { progress.store (fraction); }
    float getProgress() const noexcept          { return progress.load(); }

    float getAngle() const noexcept             { return angle; }

    /** The wedge's end angle for a progress: 0.1 + progress x 6.1831856 radians. */
    static float wedgeAngle (float progress) noexcept;

    void paint (juce::Graphics& g) override;

    /** Replaces the 33 ms timer by a manual tick source and returns it (tests): one tick, one step. */
    ManualTickSource& useManualTicks()          { return ticks.useManualSource(); }

    /** The period of a step; the progress overlay redraws its text at the same pace. */
    static constexpr int tickIntervalMs = 33;

    static constexpr float angleStep = juce::MathConstants<float>::twoPi / 100.0f;
    static constexpr juce::uint32 wedgeColour = 0xff1aabe1;

private:
    std::atomic<float> progress { 0.0f };
    std::unique_ptr<juce::Drawable> picture;
    float angle = 0.0f;
    Ticker ticks { [this] { step(); } };

    void step();
};
