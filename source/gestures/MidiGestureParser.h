#pragma once

#include "content/GesturePerformance.h"
#include "gestures/MidiGestureQueue.h"
#include "midi/MidiIo.h"
#include "ui/framework/animation/Animator.h"

#include <memory>

/**
    Turns the MIDI the device sends while it is played into the state of a gesture model: notes
    light and release pads, and controllers, channel pressure and pitch bend move pad and mode
    values through the mode's gesture table. Continuous values glide towards each new value, one
    smoothing step per frame at 30 frames a second, so that the views drawing the model move
    smoothly; bump, shakeOn, pad velocity and channel are written at once.

    Routing: with midiMode 1 every channel drives the active mode; otherwise channel 1 drives
    mode 3, 9 mode 1, 10 mode 0 and 16 mode 2 (Lead, Bass, Drums, Chords as the perform views build
    the performance), and any other channel, or an index past the modes, drives nothing.

    Glides are keyed by what they write (mode index, gesture type, pad index): a value reached from
    two channels has one glide, for any number of pads. A new value for a running glide always
    retargets it, keeping its value and rate; the 0.005 tolerance only decides whether a new glide
    starts. A glide whose value was changed by someone else since its last frame (a reset) stops
    without writing.

    Threads: handleIncomingMidi runs on the MIDI input thread (from several at once is safe). It
    classifies the bytes, pushes one record into a bounded queue and triggers an async update; it
    allocates nothing, touches no tree and never waits for the message thread, which matters
    because the hub calls it under its listener-list lock, so a wait there would deadlock against a
    removeListener on the message thread. A full queue drops the record and counts it; the first
    drop is logged from the message thread. Everything else happens on the message thread: the
    drain applies the records in arrival order, in slices of at most maxEventsPerSlice that
    re-trigger while more are queued, and every tree access, glide and frame happens there.

    Lifetime: the owner removes the parser from the hub before destroying it (removeListener
    waits for a running call). The destructor drops the pending update, the queued records and
    the running glides; the tree keeps the last values written. Nothing posted refers to the parser
    after that.
*/
class MidiGestureParser : public MidiIo::MidiListenerType,
                          public Gesture::Performance,
                          private juce::AsyncUpdater
{
public:
    static constexpr int framesPerSecond = 30;
    static constexpr float tolerance = 0.005f;
    static constexpr int maxEventsPerSlice = 64;

    /** Binds to the performance tree (created when missing, as every gesture wrapper does). */
    explicit MidiGestureParser (juce::ValueTree performanceTree);
    ~MidiGestureParser() override;

    /** Any thread: classifies and queues the message for the message thread. */
    void handleIncomingMidi (const juce::MidiMessage& message) override;

    /** Message thread: a note on the channel, velocity 0 to 1 (0 for a release). */
    void handleNote (int channel, int note, float velocity);

    /** Message thread: a control of a kind (192, 208, 224) with its number (-1 for none). */
    void handleGesture (int channel, int control, int number, float value);

    /** The mode tree the channel drives; an invalid tree for none. */
    juce::ValueTree modeForChannel (int channel) const;

    /** Glides the property of the tree towards the target, under the key (see the class comment). */
    void animateProperty (int key, juce::ValueTree target, const juce::Identifier& property, float targetValue, float rate);

    /** The key of the glide that writes gesture type `type` of the mode at `modeIndex`, on the pad
        at `padIndex` or, with -1, on the mode itself. */
    static int glideKey (int modeIndex, int type, int padIndex = -1) noexcept;

    /** The share of the remaining distance a glide of the type covers per frame (0 for types
        that do not glide). */
    static float rateForType (int type) noexcept;

    /** Applies one slice of queued records; returns how many. The async update calls it. */
    int applyQueuedEvents();

    int getNumQueuedEvents() const noexcept         { return queue.getNumReady(); }
    juce::uint32 getNumDroppedEvents() const noexcept { return queue.getNumDropped(); }

    /** The running glides. */
    int getNumGlides() const                        { return animator.getNumAnimations(); }

    /** Frames from a manual clock from now on (tests). */
    ManualFrameDriver& useManualClock()             { return animator.useManualClock(); }

protected:
    void handleAsyncUpdate() override;

private:
    int modeIndexForChannel (int channel) const;
    /** The type the mode's table gives the control (11 when it has no row); -1 without a mode or a table. */
    int gestureTypeOf (int modeIndex, int control, int number) const;
    void apply (const MidiGestureEvent& event);

    MidiGestureQueue queue;
    Animator animator { framesPerSecond };
    bool dropsReported = false;

    JUCE_DECLARE_NON_COPYABLE (MidiGestureParser)
};

/** A new parser bound to the performance tree, owned by the caller. */
std::unique_ptr<MidiGestureParser> makeMidiGestureParser (juce::ValueTree performanceTree);
