/*
 * Collects a serial port's bytes on a background thread, so that callers can take them without
 * waiting for the device. run polls the port and hands each chunk to append, which stores it under
 * the lock, wakes waiters and sends change messages according to the notification mode. A hard
 * error closes the port, which ends the loop and makes read return -1.
 */
#include "comm/SerialPortInputStream.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

SerialPortInputStream::SerialPortInputStream (SerialPort& portToRead)
    : juce::Thread ("SerialInThread"),
      port (portToRead)
{
    startThread();
}

SerialPortInputStream::~SerialPortInputStream()
{
    // The flag is set before the wake-up, so the thread finds it when poll returns.
    signalThreadShouldExit();
    wakeUp.wakeUp();
    stopThread (5000);
}

void SerialPortInputStream::setNotification (NotificationMode mode, char character)
{
    // Stored before the mode, so a thread that sees the new mode also sees its character.
    notificationCharacter = character;
    notificationMode = mode;
}

int SerialPortInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! port.isOpen())
        return -1;

    const juce::ScopedLock sl (bufferLock);
    // A negative size counts as 0. With 10 bytes buffered, a request for 4 returns 4 and leaves 6.
    const auto count = juce::jmin (buffer.size(), (size_t) juce::jmax (0, maxBytesToRead));

    if (count == 0)
        return 0;

    std::memcpy (destBuffer, buffer.data(), count);
    buffer.erase (buffer.begin(), buffer.begin() + (long) count);
    return (int) count;
}

juce::int64 SerialPortInputStream::getTotalLength()
{
    // Counts the bytes waiting now, not all those ever received.
    const juce::ScopedLock sl (bufferLock);
    return (juce::int64) buffer.size();
}

bool SerialPortInputStream::isExhausted()
{
    return getTotalLength() == 0;
}

juce::String SerialPortInputStream::readNextLine()
{
    juce::MemoryOutputStream line;
    char c = 0;

    // Also stops when the buffer runs empty, so a line still arriving is returned in part. trimEnd
    // drops the carriage return of a CR LF ending.
    while (read (&c, 1) == 1 && c != '\n')
        line.writeByte (c);

    return line.toUTF8().trimEnd();
}

void SerialPortInputStream::waitForData (int timeoutMs)
{
    // May return without data, after the time-out or wakeWaiters, so callers must check again.
    if (isExhausted() && port.isOpen())
        dataArrived.wait (timeoutMs);
}

void SerialPortInputStream::wakeWaiters()
{
    dataArrived.signal();
}

void SerialPortInputStream::append (const juce::uint8* data, int count)
{
    {
        // The inner scope releases the lock before the signal, so a woken reader can take it.
        const juce::ScopedLock sl (bufferLock);
        buffer.insert (buffer.end(), data, data + count);
    }

    dataArrived.signal();

    const auto mode = notificationMode.load();

    // Sends one message per chunk, however many bytes it holds.
    if (mode == notifyOnEveryByte)
        sendChangeMessage();
    else if (mode == notifyOnCharacter && std::memchr (data, notificationCharacter.load(), (size_t) count) != nullptr)
        sendChangeMessage();
}

void SerialPortInputStream::run()
{
    juce::uint8 chunk[1024];

    while (! threadShouldExit() && port.isOpen())
    {
        pollfd fds[2] {
            { port.getDescriptor(), POLLIN, 0 },
            { wakeUp.get(), POLLIN, 0 }
        };

        // The 100 ms limit makes the loop recheck the exit flag and the port even when nothing
        // happens.
        const int ready = ::poll (fds, 2, 100);

        if (ready < 0)
        {
            if (errno == EINTR)
                continue;

            port.closeAfterError ("SerialPortInputStream::run", "poll error " + juce::String (errno));
            break;
        }

        if (ready == 0)
            continue;

        // Left undrained, the wake-up would make every later poll return at once.
        if ((fds[1].revents & POLLIN) != 0)
            wakeUp.drain();

        // Tested before the hang-up flags, so bytes that arrived before a hang-up are still read.
        if ((fds[0].revents & POLLIN) != 0)
        {
            // Everything that has arrived, then back to waiting.
            for (;;)
            {
                const auto count = ::read (port.getDescriptor(), chunk, sizeof (chunk));

                if (count > 0)
                {
                    append (chunk, (int) count);
                    continue;
                }

                if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;

                if (count < 0 && errno == EINTR)
                    continue;

                // 0 after a readable poll is end of file: the other end has gone.
                port.closeAfterError ("SerialPortInputStream::run", count == 0 ? juce::String ("end of input")
                                                                               : "[getLastError:" + juce::String (errno) + "]");
                // Leaves only the inner loop; the outer one then ends because the port is closed.
                break;
            }
        }
        else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            port.closeAfterError ("SerialPortInputStream::run", "the device hung up");
        }
    }

    // Whoever waits for data must learn that none will come.
    dataArrived.signal();
}
