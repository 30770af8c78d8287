#pragma once

#include "comm/SerialPort.h"
#include "comm/WakeUpDescriptor.h"

#include <functional>

/**
    The serial transport's reader thread ("VeltCommSerialPortInput"): waits in poll() for the port
    (100 ms at most, so that a port closed elsewhere is noticed), reads everything that has arrived
    and hands it to onData on this thread, in pieces of at most 1024 bytes. The frame parser runs
    on the thread that read the bytes: there is no buffer or second thread in between.

    A hang-up, the end of input or a read error closes the port (SerialPort::closeAfterError) and
    calls onPortError; so does a port found closed. The thread then ends. stop wakes it at once
    and waits for it to end, however long a callback it is in takes.
*/
class VeltCommSerialPortInput : private juce::Thread
{
public:
    static constexpr int readBufferSize = 1024;

    VeltCommSerialPortInput();
    ~VeltCommSerialPortInput() override;

    /** Called on this thread with each piece read. */
    std::function<void (const std::uint8_t*, std::size_t)> onData;

    /** Called on this thread when the port is found closed or fails; the thread then ends. */
    std::function<void()> onPortError;

    /** Starts reading an open port, which must stay open (not released) until stop. */
    void start (SerialPort& port);

    /** Stops the thread and waits until it has ended (ThreadStop): a reader inside onData is
        waited for, never killed. */
    void stop();

private:
    void run() override;

    /** Reads until the port has nothing more; false when it failed. */
    bool readAvailable();

    SerialPort* port = nullptr;
    WakeUpDescriptor wakeUp;
    std::uint8_t buffer[readBufferSize];

    JUCE_DECLARE_NON_COPYABLE (VeltCommSerialPortInput)
};
