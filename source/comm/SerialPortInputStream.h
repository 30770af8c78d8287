#pragma once

#include "comm/SerialPort.h"
#include "comm/WakeUpDescriptor.h"

#include <juce_events/juce_events.h>

/**
    Drains a serial port into a buffer on its own thread ("SerialInThread") and offers the buffer
    as an input stream.

    The thread waits in poll() for input (100 ms at most, so a closed port is noticed), reads
    everything that has arrived and appends it under the buffer's lock. A hang-up or a read error
    closes the port (SerialPort::closeAfterError), after which read returns -1.

    Consumers either poll isExhausted, or wait with waitForData, which returns as soon as bytes
    arrive, the port closes or wakeWaiters is called. Change messages (on the message thread) are
    sent per byte or per notification character when a notification mode is set; off when made.
*/
class SerialPortInputStream : public juce::InputStream,
                              public juce::ChangeBroadcaster,
                              private juce::Thread
{
public:
    enum NotificationMode { notifyOff = 0, notifyOnCharacter = 1, notifyOnEveryByte = 2 };

    /** Starts the thread at once. The port must outlive the stream. */
    explicit SerialPortInputStream (SerialPort& port);

    /** Stops the thread, waiting up to 5000 ms (at once when the port is already closed). */
    ~SerialPortInputStream() override;

    void setNotification (NotificationMode mode, char character = 0);

    /** -1 when the port is closed or gone; else copies up to `maxBytesToRead` buffered bytes from
        the front of the buffer, removes them and returns their count (0 when nothing is there). */
    int read (void* destBuffer, int maxBytesToRead) override;

    /** The number of buffered bytes. */
    juce::int64 getTotalLength() override;
    bool isExhausted() override;

    /** Reads up to a line feed or until no byte is left; trailing white space removed. */
    juce::String readNextLine() override;

    juce::int64 getPosition() override              { return 0; }
    bool setPosition (juce::int64) override         { return false; }

    /** Waits until bytes are buffered, the port closes, wakeWaiters is called or the time is up. */
    void waitForData (int timeoutMs);
    void wakeWaiters();

    bool isPortOpen() const noexcept                { return port.isOpen(); }

private:
    void run() override;
    void append (const juce::uint8* data, int count);

    SerialPort& port;
    juce::CriticalSection bufferLock;
    std::vector<juce::uint8> buffer;
    std::atomic<int> notificationMode { notifyOff };
    std::atomic<char> notificationCharacter { 0 };
    juce::WaitableEvent dataArrived;
    WakeUpDescriptor wakeUp;

    JUCE_DECLARE_NON_COPYABLE (SerialPortInputStream)
};
