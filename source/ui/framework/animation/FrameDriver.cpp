#include "ui/framework/animation/FrameDriver.h"

#include <algorithm>

TimerFrameDriver::~TimerFrameDriver()
{
    stopTimer();
}

void TimerFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    {
        const juce::ScopedLock sl (frameLock);
        onFrame = std::move (frame);
    }

    if (! isTimerRunning())
        startTimer (1000 / std::max (framesPerSecond, 1));
}

void TimerFrameDriver::stop()
{
    stopTimer();
}

bool TimerFrameDriver::isRunning() const
{
    return isTimerRunning();
}

void TimerFrameDriver::timerCallback()
{
    // The frame may stop this driver or start it again; keep the function alive meanwhile. The
    // lock is not held while it runs: the frame takes the animator's lock, which start is called under.
    std::function<void()> frame;

    {
        const juce::ScopedLock sl (frameLock);
        frame = onFrame;
    }

    if (frame)
        frame();
}

//==================================================================================================
void ManualFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    onFrame = std::move (frame);
    rate = framesPerSecond;
    running = true;
}

void ManualFrameDriver::stop()
{
    running = false;
}

bool ManualFrameDriver::tick()
{
    if (! running)
        return false;

    if (auto frame = onFrame)
        frame();

    return true;
}

int ManualFrameDriver::tickUntilIdle (int maximumFrames)
{
    int frames = 0;

    while (frames < maximumFrames && tick())
        ++frames;

    return frames;
}
