/*
 * Wraps an eventfd: a write to its counter makes the descriptor readable for poll(), and a read
 * resets it.
 */
#include "comm/WakeUpDescriptor.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakeUpDescriptor::WakeUpDescriptor()
    : descriptor (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

WakeUpDescriptor::~WakeUpDescriptor()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void WakeUpDescriptor::wakeUp()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (descriptor, &one, sizeof (one));
}

void WakeUpDescriptor::drain()
{
    // Non-blocking, so draining without a pending wake-up returns at once.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (descriptor, &count, sizeof (count));
}
