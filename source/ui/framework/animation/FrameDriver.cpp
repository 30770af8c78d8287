#include "ui/framework/animation/FrameDriver.h"

#include <algorithm>

namespace
{
    int periodMs (int framesPerSecond)  { return 1000 / std::max (framesPerSecond, 1); }
}

void TimerFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    if (! ticks.isRunning())
        ticks.start (periodMs (framesPerSecond), std::move (frame));
}

void ManualFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    rate = framesPerSecond;
    ticks.start (periodMs (framesPerSecond), std::move (frame));
}
