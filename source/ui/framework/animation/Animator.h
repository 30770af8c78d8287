#pragma once

#include "ui/framework/animation/Animation.h"
#include "ui/framework/animation/FrameDriver.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/**
    Runs animations frame by frame at a fixed rate (30 frames a second in this program).

    Adding an animation starts the frame driver when it is not running; the first frame after the
    add delivers the animation's start values. The driver stops when no animation is left.

    Animations run in the order they were added. Their callbacks may add, find, retarget and cancel
    animations of this animator: an animation added during a frame gets its first frame on the next
    one. They must not destroy the animator itself.

    The list of animations has its own lock, so animations may be added, found, retargeted and
    cancelled from any thread; their callbacks always run where the frames run (the message thread
    for the timer driver), with the lock held.
*/
class Animator
{
public:
    explicit Animator (int framesPerSecond = 30);
    ~Animator();

    int getFramesPerSecond() const noexcept     { return framesPerSecond; }

    /** Replaces the frame driver (by default the frame clock the animators of its rate share),
        keeping the running animations. */
    void setFrameDriver (std::unique_ptr<FrameDriver> newDriver);
    /** Replaces the frame driver by a manual clock and returns it (tests). */
    ManualFrameDriver& useManualClock();

    void addAnimation (std::unique_ptr<Animation> animation);

    /** The running animation with this id (the first one added), else null. Valid until the
        animation's next frame, on the thread that runs the frames. */
    Animation* getAnimation (int id);

    /** Moves the end of a value of the running animation with this id; false when there is none. */
    bool retarget (int id, int valueIndex, float newEndValue);

    /** Cancels the running animations with this id; false when there was none. */
    bool cancelAnimation (int id, bool moveToEnd, bool runCompletion = true);
    void cancelAllAnimations (bool moveToEnd, bool runCompletion = true);

    /** The animations that have not finished their completion yet. */
    int getNumAnimations() const;
    bool isRunning() const;

    /** One frame: every animation advances once, then the finished ones are removed. */
    void advanceFrame();

private:
    void startDriverIfNeeded();

    const int framesPerSecond;
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Animation>> animations;
    std::vector<std::unique_ptr<Animation>> addedDuringFrame;
    std::unique_ptr<FrameDriver> driver;
    juce::int64 frameNumber = 0;
    bool inFrame = false;

    JUCE_DECLARE_NON_COPYABLE (Animator)
};
