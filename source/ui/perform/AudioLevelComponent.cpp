/*
 * Each timer tick asks for a repaint, and paint itself reads the peak and moves the disc, so the
 * disc shrinks per paint and not per unit of time.
 */
#include "ui/perform/AudioLevelComponent.h"

#include <cmath>

AudioLevelComponent::AudioLevelComponent (SampleRecordController* levelSource)
    : source (levelSource)
{
}

void AudioLevelComponent::stop()
{
    stopTimer();
    lastDiameter = 0.0f;
    repaint();
}

float AudioLevelComponent::diameterForLevel (float level, float width) noexcept
{
    // Zero has no logarithm and counts as the floor. A level of 0.5 is about -6 dB, which gives
    // 42/48 or 87.5 of a width of 100.
    const float decibels = level > 0.0f ? juce::jmax (floorDecibels, 20.0f * std::log10 (level)) : floorDecibels;
    return (decibels - floorDecibels) / -floorDecibels * width;
}

void AudioLevelComponent::paint (juce::Graphics& g)
{
    if (! isTimerRunning())
        return;

    const float level = source != nullptr ? source->getLevels().getPeak() : 0.0f;
    const float w = (float) getWidth(), h = (float) getHeight();
    float d = diameterForLevel (level, w);

    // From 80 towards 30 the disc goes to 70; towards 75 it goes straight there.
    if (lastDiameter > d)
        d = lastDiameter - juce::jmin (lastDiameter - d, maxShrinkPerRepaint);

    const juce::Colour grey (discColour);
    g.setGradientFill (juce::ColourGradient (grey.withAlpha ((juce::uint8) 230), w / 2, h / 2,
                                             grey.withAlpha ((juce::uint8) 26), w / 2 + d / 2, h / 2, true));
    g.fillEllipse (w / 2 - d / 2, h / 2 - d / 2, d, d);
    lastDiameter = d;
}
