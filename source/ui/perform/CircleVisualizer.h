#pragma once

#include "ui/perform/ModeVisualizer.h"

#include <array>
#include <functional>

/**
    A mode visualizer that tracks strikes instead of drawing a ring: it notes when each pad starts
    sounding, knows the latest struck pad that still sounds, can show that pad alone (monophonic),
    and hands every pad to be shown to drawPadShape. It builds no segments and draws no outlines.

    Strikes are seen by paints: a pad struck and released between two paints is never noticed.
    The strike clock is the wall clock in milliseconds, kept to 32 bits; tests replace it.
*/
class CircleVisualizer : public ModeVisualizer
{
public:
    struct PadStrike
    {
        juce::int32 startTime = 0;          // 0 while not sounding
        float startVelocity = -1.0f;        // -1 while not sounding
    };

    explicit CircleVisualizer (juce::ValueTree modeTree);

    /** The shape of one shown pad; nothing by default. */
    virtual void drawPadShape (juce::Graphics& g, int padIndex, juce::ValueTree pad);

    void resized() override {}
    void drawOutlines (juce::Graphics&) override {}
    void drawPad (juce::Graphics& g, int padIndex, juce::ValueTree pad) override;
    /** Notes every pad's strike or release first, then draws them: a monophonic display then
        shows one pad in every paint, also in the first paint after several were struck. */
    void drawPads (juce::Graphics& g) override;

    /** Clears the pad's strike and picks the latest of the strikes still held (-1 for none). */
    void padReleased (int padIndex);

    const PadStrike& getStrike (int padIndex) const     { return padStrikes[(size_t) padIndex]; }
    int getLatestPad() const noexcept                   { return latestPad; }
    bool isMonophonic() const noexcept                  { return monophonic; }

    /** The strike clock: milliseconds, kept to 32 bits. */
    std::function<juce::int32()> strikeClock;

    static juce::int32 wallClockMilliseconds();

protected:
    /** Records a new strike (the pad becomes the latest) or a release; nothing else. */
    void trackStrike (int padIndex, const juce::ValueTree& pad);

    std::array<PadStrike, 8> padStrikes {};
    bool monophonic = false;
    int latestPad = -1;
};
