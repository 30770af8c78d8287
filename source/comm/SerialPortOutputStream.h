#pragma once

#include "comm/SerialPort.h"
#include "comm/WakeUpDescriptor.h"

/**
    Sends a buffer to a serial port on its own thread ("SerialOutThread"); write only appends to
    the buffer and wakes the thread.

    The thread writes at most 128 bytes at a time and removes what the device took. A write that
    the device cannot take now (EAGAIN) stays queued and is tried again once poll() reports the
    port writable, or after 100 ms; a hard error closes the port (SerialPort::closeAfterError),
    after which write returns false. The thread never retries at full speed.
*/
class SerialPortOutputStream : public juce::OutputStream,
                               private juce::Thread
{
public:
    static constexpr int maxBytesPerWrite = 128;

    /** Starts the thread at once. The port must outlive the stream. */
    explicit SerialPortOutputStream (SerialPort& port);

    /** Stops the thread, waiting up to 5000 ms; bytes not yet sent are dropped. */
    ~SerialPortOutputStream() override;

    /** False when the port is closed or gone; else queues the bytes and returns true. */
    bool write (const void* data, size_t numBytes) override;

    void flush() override                           {}
    juce::int64 getPosition() override              { return -1; }
    bool setPosition (juce::int64) override         { return false; }

    /** Bytes queued and not yet taken by the device. */
    size_t getNumQueued() const;

    bool isPortOpen() const noexcept                { return port.isOpen(); }

private:
    void run() override;

    SerialPort& port;
    juce::CriticalSection bufferLock;
    std::vector<juce::uint8> buffer;
    WakeUpDescriptor wakeUp;

    JUCE_DECLARE_NON_COPYABLE (SerialPortOutputStream)
};
