/*
 * Moves bytes from callers to the serial device through a queue that one thread empties. write
 * appends at the back under bufferLock and wakes the thread; run copies a piece from the front,
 * writes it with the lock released, then removes what was accepted. Between attempts the thread
 * sleeps in poll() on the wake-up descriptor, and on the port too while it is refusing bytes.
 */
#include "comm/SerialPortOutputStream.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

SerialPortOutputStream::SerialPortOutputStream (SerialPort& portToWrite)
    : juce::Thread ("SerialOutThread"),
      port (portToWrite)
{
    startThread();
}

SerialPortOutputStream::~SerialPortOutputStream()
{
    // The flag goes up before the wake-up, so the thread leaves poll() and finds it set instead of
    // waiting again.
    signalThreadShouldExit();
    wakeUp.wakeUp();
    stopThread (5000);
}

bool SerialPortOutputStream::write (const void* data, size_t numBytes)
{
    if (! port.isOpen())
        return false;

    {
        const juce::ScopedLock sl (bufferLock);
        const auto* bytes = static_cast<const juce::uint8*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
    }

    wakeUp.wakeUp();
    return true;
}

size_t SerialPortOutputStream::getNumQueued() const
{
    const juce::ScopedLock sl (bufferLock);
    return buffer.size();
}

void SerialPortOutputStream::run()
{
    juce::uint8 piece[maxBytesPerWrite];
    int busyInARow = 0;

    while (! threadShouldExit() && port.isOpen())
    {
        size_t count = 0;

        {
            // The piece is copied, not removed, so a refused or interrupted write loses nothing.
            // With 300 bytes queued and a willing device, the writes are 128, 128 and 44 bytes.
            const juce::ScopedLock sl (bufferLock);
            count = juce::jmin (buffer.size(), (size_t) maxBytesPerWrite);
            if (count > 0)
                std::memcpy (piece, buffer.data(), count);
        }

        short waitFor = POLLIN;   // the wake-up descriptor only

        if (count > 0)
        {
            const auto written = ::write (port.getDescriptor(), piece, count);

            if (written > 0)
            {
                busyInARow = 0;
                const juce::ScopedLock sl (bufferLock);
                // Other threads only append, so the first `written` bytes are still the ones just
                // sent; a partial write leaves its rest at the front.
                buffer.erase (buffer.begin(), buffer.begin() + written);
                continue;
            }

            if (written < 0 && errno == EINTR)
                continue;

            if (! (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            {
                port.closeAfterError ("SerialPortOutputStream::run", "write error " + juce::String (errno));
                break;
            }

            // The device's buffer is full: the bytes stay queued until it can take more. Should the
            // port claim to be writable and refuse again, pause briefly rather than spin.
            waitFor = POLLOUT;

            if (++busyInARow > 1)
                juce::Thread::sleep (2);
        }

        pollfd fds[2] {
            { wakeUp.get(), POLLIN, 0 },
            { port.getDescriptor(), POLLOUT, 0 }
        };

        // With an empty queue only the first descriptor is polled: an idle port is normally
        // writable and would end each wait at once.
        const int ready = ::poll (fds, waitFor == POLLOUT ? 2 : 1, 100);

        if (ready > 0)
        {
            if ((fds[0].revents & POLLIN) != 0)
                wakeUp.drain();

            if (waitFor == POLLOUT && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            {
                port.closeAfterError ("SerialPortOutputStream::run", "the device hung up");
                break;
            }
        }
    }
}
