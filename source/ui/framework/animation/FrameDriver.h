#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    What makes an animator's frames happen. The animator starts it when it has work and stops it
    when the last animation is gone; while it runs it calls the frame function once per frame.

    TimerFrameDriver is the program's (a message-thread timer); ManualFrameDriver is the tests'
    clock, which makes a frame only when told to.
*/
class FrameDriver
{
public:
    virtual ~FrameDriver() = default;

    /** Starts calling `frame` at `framesPerSecond`; a second start only replaces the function. */
    virtual void start (int framesPerSecond, std::function<void()> frame) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

//==================================================================================================
/** Frames on a JUCE timer of the message thread, every 1000 / framesPerSecond ms (integer division).
    start may come from any thread (an animation added elsewhere) while a frame runs. */
class TimerFrameDriver : public FrameDriver,
                         private juce::Timer
{
public:
    ~TimerFrameDriver() override;

    void start (int framesPerSecond, std::function<void()> frame) override;
    void stop() override;
    bool isRunning() const override;

private:
    void timerCallback() override;

    juce::CriticalSection frameLock;     // guards onFrame, read by the timer and replaced by start
    std::function<void()> onFrame;
};

//==================================================================================================
/** Frames only on tick(): a test steps an animation exactly, frame by frame. */
class ManualFrameDriver : public FrameDriver
{
public:
    void start (int framesPerSecond, std::function<void()> frame) override;
    void stop() override;
    bool isRunning() const override         { return running; }

    /** One frame when running; returns whether one was made. */
    bool tick();

    /** Ticks until the driver stops (no animation left) or `maximumFrames` were made; returns the
        number of frames made. */
    int tickUntilIdle (int maximumFrames = 10000);

    int getFramesPerSecond() const noexcept { return rate; }

private:
    std::function<void()> onFrame;
    bool running = false;
    int rate = 0;
};
