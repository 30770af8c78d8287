#pragma once

#include "samples/SampleRecordController.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The round input-level meter behind the sample page's record button: a grey disc whose
    diameter follows the recorder's peak in decibels, from nothing at -48 dB to the component's
    width at 0 dB. It grows at once and shrinks by at most 10 pixels a repaint, and draws nothing
    while its timer is stopped. The owner starts the timer when a recording starts.

    Message thread; the levels it reads are the record the audio thread is not writing.
*/
class AudioLevelComponent : public juce::Component,
                            public juce::Timer
{
public:
    static constexpr float floorDecibels = -48.0f;
    static constexpr float maxShrinkPerRepaint = 10.0f;
    static constexpr juce::uint32 discColour = 0xff808080;

    /** The source is not owned; it may be null or have no recording yet. */
    explicit AudioLevelComponent (SampleRecordController* levelSource);

    /** Stops the timer, forgets the disc and repaints. */
    void stop();

    void paint (juce::Graphics& g) override;
    void timerCallback() override       { repaint(); }

    /** The diameter of the disc last drawn (0 after stop). */
    float getLastDiameter() const noexcept  { return lastDiameter; }

    /** The diameter a peak level gives at the width, before the shrink limit. */
    static float diameterForLevel (float level, float width) noexcept;

private:
    SampleRecordController* source;
    float lastDiameter = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (AudioLevelComponent)
};
