#pragma once

#include "shell/ManualTickSource.h"
#include "ui/framework/animation/FrameClock.h"

#include <functional>
#include <memory>

/**
    What makes an animator's frames happen. The animator starts it when it has work and stops it
    when the last animation is gone; while it runs it calls the frame function once per frame.

    TimerFrameDriver is the program's (the message-thread frame clock that the animators of a rate
    share); ManualFrameDriver is the tests' clock, which makes a frame only when told to.
*/
class FrameDriver
{
public:
    virtual ~FrameDriver() = default;

    /** Starts calling `frame` at `framesPerSecond`; a start while running keeps the period going. */
    virtual void start (int framesPerSecond, std::function<void()> frame) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

//==================================================================================================
/** Frames on the process-wide frame clock of its rate (FrameClock::getShared), a message-thread
    timer every 1000 / framesPerSecond ms (integer division) that every animator of that rate shares,
    so that their frames, and the repaints they cause, come together. start may come from any thread
    (an animation added elsewhere) while a frame runs; a start while running leaves the clock alone,
    so frequent adds never postpone a frame. The first frame comes on the clock's next tick. */
class TimerFrameDriver : public FrameDriver
{
public:
    TimerFrameDriver() = default;
    ~TimerFrameDriver() override;

    void start (int framesPerSecond, std::function<void()> frame) override;
    void stop() override;
    bool isRunning() const override;

private:
    std::shared_ptr<FrameClock> clock;

    JUCE_DECLARE_NON_COPYABLE (TimerFrameDriver)
};

//==================================================================================================
/** Frames only on tick(): a test steps an animation exactly, frame by frame. */
class ManualFrameDriver : public FrameDriver
{
public:
    void start (int framesPerSecond, std::function<void()> frame) override;
    void stop() override                    { ticks.stop(); }
    bool isRunning() const override         { return ticks.isRunning(); }

    /** One frame when running; returns whether one was made. */
    bool tick()                             { return ticks.tick(); }

    /** Ticks until the driver stops (no animation left) or `maximumFrames` were made; returns the
        number of frames made. */
    int tickUntilIdle (int maximumFrames = 10000)   { return ticks.tickUntilStopped (maximumFrames); }

    int getFramesPerSecond() const noexcept { return rate; }

private:
    ManualTickSource ticks;
    int rate = 0;
};
