#pragma once

#include "comm/SerialPortInputStream.h"

#include <functional>
#include <memory>

/**
    The serial transport's reader thread ("VeltCommSerialPortInput"): hands every byte that the
    port's input stream buffers to onData, in pieces of at most 1024 bytes. It sleeps until bytes
    arrive (100 ms at most, so a closed port is noticed) rather than polling.
*/
class VeltCommSerialPortInput : private juce::Thread
{
public:
    static constexpr int readBufferSize = 1024;

    VeltCommSerialPortInput();
    ~VeltCommSerialPortInput() override;

    /** Called on this thread with each piece read. */
    std::function<void (const std::uint8_t*, std::size_t)> onData;

    /** Called on this thread when the port is found closed or a read fails; the thread then ends. */
    std::function<void()> onPortError;

    void start (std::unique_ptr<SerialPortInputStream> newStream);

    /** Stops the thread (waiting up to `timeoutMs`) and deletes the stream. */
    void stop (int timeoutMs);

private:
    void run() override;

    std::unique_ptr<SerialPortInputStream> stream;
    std::uint8_t buffer[readBufferSize];

    JUCE_DECLARE_NON_COPYABLE (VeltCommSerialPortInput)
};
