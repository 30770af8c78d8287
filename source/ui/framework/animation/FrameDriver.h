#pragma once

#include "shell/ManualTickSource.h"
#include "shell/TimerTickSource.h"

#include <functional>

/**
    What makes an animator's frames happen. The animator starts it when it has work and stops it
    when the last animation is gone; while it runs it calls the frame function once per frame.

    TimerFrameDriver is the program's (a message-thread timer); ManualFrameDriver is the tests'
    clock, which makes a frame only when told to. Both are the shell's tick sources at a frame rate.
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
/** Frames on the shell's timer tick source (the message thread), every 1000 / framesPerSecond ms
    (integer division). start may come from any thread (an animation added elsewhere) while a frame
    runs; a start while running leaves the period alone, so frequent adds never postpone a frame. */
class TimerFrameDriver : public FrameDriver
{
public:
    void start (int framesPerSecond, std::function<void()> frame) override;
    void stop() override                    { ticks.stop(); }
    bool isRunning() const override         { return ticks.isRunning(); }

private:
    TimerTickSource ticks;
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
