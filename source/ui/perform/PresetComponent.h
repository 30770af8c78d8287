#pragma once

#include "comm/state/CommProperties.h"
#include "content/GesturePerformance.h"
#include "device/KiruDeviceProperties.h"
#include "library/PresetLibrary.h"
#include "shell/Ticker.h"
#include "ui/perform/RepaintOnFrame.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <functional>

class Animator;

/**
    The badge in the middle of the pad display: the round cover of the preset the active part
    plays, a ring in the part's colour and the preset's name with " >" under it. A click (while
    connected) brings the preset library page to the front.

    While nobody plays, the ring breathes: its opacity follows one sine dip between full and a
    quarter over a random 4 to 8 seconds, cycle after cycle, on the visualizer's animator
    (animation 9999). Pad activity (a velocity or bump change anywhere in the performance tree)
    puts the ring back to full and starts the 15-second wait for the next breath again.

    Threads: everything on the message thread. The performance-tree listener only raises a flag and
    triggers the async update; the update stops the breath (to its end value, without completion)
    and restarts the wait once per burst, then asks for a repaint on the next frame of the shared
    frame clock (with the pad display's). The wait runs on a Ticker (tests swap in a
    manual source); the breath's random source is replaceable.
*/
class PresetComponent : public juce::Component,
                        public juce::AsyncUpdater,
                        public Gesture::Performance
{
public:
    class LookAndFeel : public SolvaneLookAndFeel
    {
    public:
        /** The regular typeface at 16. */
        juce::Font getLabelFont (juce::Label&) override;
    };

    static constexpr int longIdleMs = 15000;
    static constexpr int breathAnimationId = 9999;
    static constexpr float minimumBreathSeconds = 4.0f, breathSecondsRange = 4.0f;
    static constexpr float minimumRingAlpha = 0.25f;
    static constexpr juce::uint8 disconnectedRingAlpha = 26;
    static constexpr float ringInset = 5.0f, ringThickness = 5.0f;

    PresetComponent (juce::ValueTree deviceTree, juce::ValueTree performanceTree);
    ~PresetComponent() override;

    void showPresetForMode (int mode);
    void setConnected (bool isConnected);
    /** One breath on the visualizer's animator; nothing without a visualizer above. */
    void startPulse();

    /** The frames of a breath for a random value in 0..1 at the animator's rate: at least 1. */
    static int breathFrames (int framesPerSecond, float random) noexcept;
    /** The ring's alpha byte for a breathing value. */
    static juce::uint8 ringAlpha (float pulse) noexcept;

    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;

    /** The colour the ring is stroked in now. */
    juce::Colour getRingColour() const;

    bool isConnected() const noexcept                       { return connected; }
    const juce::Rectangle<float>& getImageArea() const noexcept { return imageArea; }
    juce::Colour getPartColour() const noexcept             { return partColour; }
    float getPulseAlpha() const noexcept                    { return pulseAlpha; }
    const juce::Image& getCoverImage() const noexcept       { return coverImage; }
    juce::Label& getLabel() noexcept                        { return presetLabel; }
    Ticker& getIdleTicker() noexcept                        { return idleTicker; }
    /** The repaint the updates ask for, on the frame clock's next tick. */
    RepaintOnFrame& getFrameRepaint() noexcept              { return frameRepaint; }

    /** The breath's random source, 0 to 1; the system's random by default. */
    std::function<float()> randomSource;

private:
    Animator* findAnimator() const;
    void idleWaitOver();

    KiruDeviceProperties deviceProperties;
    CommProperties commProperties;
    PresetLibrary presetLibrary;
    bool connected = false;
    bool padActivity = false;
    juce::Rectangle<float> imageArea;
    juce::Colour partColour { 0xffffffff };
    float pulseAlpha = 1.0f;
    juce::Image coverImage;
    juce::Label presetLabel;
    LookAndFeel lookAndFeel;
    Ticker idleTicker { [this] { idleWaitOver(); } };
    RepaintOnFrame frameRepaint { *this };

    JUCE_DECLARE_NON_COPYABLE (PresetComponent)
};
