/*
 * Reads the port on a thread of its own and passes the bytes straight to onData. Each pass of run
 * checks that the port is open, polls it together with a wake-up descriptor, and lets
 * readAvailable empty it. Stop joins the thread, so the port pointer changes only while no reader
 * is running.
 */
#include "comm/VeltCommSerialPortInput.h"
#include "comm/ThreadStop.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr int idleWaitMs = 100;
    constexpr const char* logSource = "VeltCommSerialPortInput::run";
}

VeltCommSerialPortInput::VeltCommSerialPortInput()
    : juce::Thread ("VeltCommSerialPortInput")
{
}

VeltCommSerialPortInput::~VeltCommSerialPortInput()
{
    stop();
}

void VeltCommSerialPortInput::start (SerialPort& portToRead)
{
    stop();
    wakeUp.drain();
    port = &portToRead;
    startThread();
}

void VeltCommSerialPortInput::stop()
{
    ThreadStop::stopAndWait (*this, [this] { wakeUp.wakeUp(); });
    // Cleared only after the thread has ended, since run uses the pointer without a lock.
    port = nullptr;
}

void VeltCommSerialPortInput::run()
{
    const auto portError = [this]
    {
        if (onPortError)
            onPortError();
    };

    while (! threadShouldExit())
    {
        if (port == nullptr || ! port->isOpen())
            return portError();

        pollfd fds[2] {
            { port->getDescriptor(), POLLIN, 0 },
            { wakeUp.get(), POLLIN, 0 }
        };

        const int ready = ::poll (fds, 2, idleWaitMs);

        if (ready < 0)
        {
            if (errno == EINTR)
                continue;

            port->closeAfterError (logSource, "poll error " + juce::String (errno));
            return portError();
        }

        if (ready == 0)
            continue;

        if ((fds[1].revents & POLLIN) != 0)
            wakeUp.drain();

        // Tested before the hang-up flags, so that bytes which arrived just before an unplug are
        // still delivered.
        if ((fds[0].revents & POLLIN) != 0)
        {
            if (! readAvailable())
                return portError();
        }
        else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            port->closeAfterError (logSource, "the device hung up");
            return portError();
        }
    }
}

bool VeltCommSerialPortInput::readAvailable()
{
    while (! threadShouldExit())
    {
        const auto count = ::read (port->getDescriptor(), buffer, sizeof (buffer));

        if (count > 0)
        {
            if (onData)
                onData (buffer, (std::size_t) count);

            continue;
        }

        // The port is empty for now. This exit needs a non-blocking descriptor, as a blocking read
        // would wait here instead.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;

        if (count < 0 && errno == EINTR)
            continue;

        // 0 after a readable poll is the end of input: the other end has gone.
        port->closeAfterError (logSource, count == 0 ? juce::String ("end of input")
                                                     : "[getLastError:" + juce::String (errno) + "]");
        return false;
    }

    // A requested stop counts as success, so no port error is reported for it.
    return true;
}
