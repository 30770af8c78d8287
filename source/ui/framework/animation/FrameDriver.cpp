/*
 * Links an animator's frame function to what triggers it: a shared clock, joined under the
 * driver's own address, or a manually stepped tick source.
 */
#include "ui/framework/animation/FrameDriver.h"

#include <algorithm>

namespace
{
    int periodMs (int framesPerSecond)  { return 1000 / std::max (framesPerSecond, 1); }
}

TimerFrameDriver::~TimerFrameDriver()
{
    // The clock may outlive this driver, so the address used as key must be withdrawn first.
    stop();
}

void TimerFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    // Compared after the same lower limit the clock applies: a rate of 0 matches a clock of 1.
    if (clock != nullptr && clock->getFramesPerSecond() != std::max (framesPerSecond, 1))
    {
        clock->leave (this);
        clock = nullptr;
    }

    if (clock == nullptr)
        clock = FrameClock::getShared (std::max (framesPerSecond, 1));

    clock->join (this, std::move (frame));
}

void TimerFrameDriver::stop()
{
    // The clock is kept after leaving, so a restart at the same rate joins it again.
    if (clock != nullptr)
        clock->leave (this);
}

bool TimerFrameDriver::isRunning() const
{
    return clock != nullptr && clock->isJoined (this);
}

void ManualFrameDriver::start (int framesPerSecond, std::function<void()> frame)
{
    rate = framesPerSecond;
    ticks.start (periodMs (framesPerSecond), std::move (frame));
}
