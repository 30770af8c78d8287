#include "comm/VeltCommSerialPortInput.h"

namespace
{
    constexpr int idleWaitMs = 100;
}

VeltCommSerialPortInput::VeltCommSerialPortInput()
    : juce::Thread ("VeltCommSerialPortInput")
{
}

VeltCommSerialPortInput::~VeltCommSerialPortInput()
{
    stop (5000);
}

void VeltCommSerialPortInput::start (std::unique_ptr<SerialPortInputStream> newStream)
{
    stop (5000);
    stream = std::move (newStream);
    startThread();
}

void VeltCommSerialPortInput::stop (int timeoutMs)
{
    signalThreadShouldExit();

    if (stream != nullptr)
        stream->wakeWaiters();

    stopThread (timeoutMs);
    stream.reset();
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
        if (stream == nullptr || ! stream->isPortOpen())
            return portError();

        if (stream->isExhausted())
        {
            stream->waitForData (idleWaitMs);
            continue;
        }

        while (! threadShouldExit())
        {
            const int count = stream->read (buffer, readBufferSize);

            if (count < 0)
                return portError();

            if (count > 0 && onData)
                onData (buffer, (std::size_t) count);

            if (stream->isExhausted())
                break;
        }
    }
}
