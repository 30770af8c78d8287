#include "comm/VeltCommSerial.h"
#include "comm/ThreadStop.h"

#include "shell/VeltLogger.h"

namespace
{
    // The transport thread sleeps until open or close wakes it; the bound only guards against a
    // lost wake-up.
    constexpr int requestWaitMs = 1000;
}

VeltCommSerial::VeltCommSerial()
    : VeltComm (CommType::serialCommType),
      juce::Thread ("VeltCommSerial")
{
    // What the port meets is logged here; the transport itself learns of a broken port from the
    // reader or writer (a close), and of a refused open from open's result (openingFailed).
    port.errorCallback = [] (const juce::String& source, const juce::String& message)
    {
        VeltLogger::log (logSource(), "port error (" + source + "): " + message);
    };

    input.onData = [this] (const std::uint8_t* data, std::size_t length) { parseIncomingBytes (data, length); };
    input.onPortError = [this] { handlePortError(); };

    output.onPortError = [this] { handlePortError(); };
    output.onSlotFree = [this] { notifyReady(); };
    output.onTimeout = [this] (std::uint8_t sequenceNumber) { setStatus (VeltCommStatus::timeout, sequenceNumber); };

    startThread();
}

VeltCommSerial::~VeltCommSerial()
{
    // The transport thread first, which may be inside a close that waits for the reader; then the
    // reader and the writer. Each stop waits for its thread to end, so no member goes while a
    // thread still uses it.
    ThreadStop::stopAndWait (*this);
    closePort();
}

void VeltCommSerial::setPortName (const juce::String& devicePath)
{
    const juce::ScopedLock sl (portNameLock);
    portName = devicePath;
}

juce::String VeltCommSerial::getPortName() const
{
    const juce::ScopedLock sl (portNameLock);
    return portName;
}

//==================================================================================================
void VeltCommSerial::open()
{
    {
        const juce::ScopedLock sl (lock);

        // A second open of an open port would lose the first handle.
        if (status.load() == VeltCommStatus::openingSuccess && pendingRequest.load() == VeltCommStatus::idle)
        {
            VeltLogger::log (logSource(), "open refused: the port is already open (" + getPortName() + ")");
            return;
        }
    }

    request (VeltCommStatus::openingStart);
}

void VeltCommSerial::close()
{
    request (VeltCommStatus::closingStart);
}

void VeltCommSerial::request (VeltCommStatus newRequest)
{
    // The transport thread is woken only for a request that is not already pending.
    if (setStatus (newRequest))
        notify();
}

bool VeltCommSerial::isOpen() const
{
    return status.load() == VeltCommStatus::openingSuccess;
}

bool VeltCommSerial::isReadyToSend() const
{
    return ! output.isPending();
}

void VeltCommSerial::sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                                 bool expectsReply, int variant)
{
    if (status.load() != VeltCommStatus::openingSuccess)
        return;

    output.queuePacket (sequenceNumber, payload, length, expectsReply, variant);
}

void VeltCommSerial::setResponseReceived (std::uint8_t sequenceNumber)
{
    std::uint8_t pendingNumber = 0;

    switch (output.setResponseReceived (sequenceNumber, pendingNumber))
    {
        case OutboundPacketSlot::ResponseMatch::matched:
            break;

        case OutboundPacketSlot::ResponseMatch::otherSequenceNumber:
            VeltLogger::log (logSource(), "ERROR - setResponseReceived sequence numbers don't match: expected: "
                                              + juce::String (pendingNumber) + " , received:" + juce::String (sequenceNumber));
            break;

        case OutboundPacketSlot::ResponseMatch::nothingPending:
            VeltLogger::log (logSource(), "ERROR - setResponseReceived for sequence number:" + juce::String (sequenceNumber)
                                              + ", but the outboundPacketEntry has already been reset");
            break;
    }
}

//==================================================================================================
void VeltCommSerial::run()
{
    while (! threadShouldExit())
    {
        auto handled = pendingRequest.load();

        if (handled == VeltCommStatus::openingStart)
        {
            setStatus (VeltCommStatus::opening);
            const bool opened = openPort();
            finishRequest (handled);
            setStatus (opened ? VeltCommStatus::openingSuccess : VeltCommStatus::openingFailed);
            continue;
        }
        else if (handled == VeltCommStatus::closingStart)
        {
            setStatus (VeltCommStatus::closing);
            closePort();
            finishRequest (handled);
            setStatus (VeltCommStatus::closingSuccess);
            continue;
        }
        else
        {
            wait (requestWaitMs);
            continue;
        }

        // A request made while this one was being handled stays pending for the next pass.
        pendingRequest.compare_exchange_strong (handled, VeltCommStatus::idle);
    }
}

void VeltCommSerial::finishRequest (VeltCommStatus handled)
{
    // Before the result is announced: whoever hears it may ask again at once (a retry of a refused
    // open), and that request is a new one, not the one just handled.
    const juce::ScopedLock sl (lock);
    pendingRequest.compare_exchange_strong (handled, VeltCommStatus::idle);
}

bool VeltCommSerial::openPort()
{
    // A close that a later open replaced before it was handled must not leave the old port open.
    closePort();

    parser.reset();
    portErrorHandled = false;

    if (! port.open (getPortName()))
        return false;

    SerialPortConfig config;
    const auto flowControl = port.getConfig (config) ? config.flowControl : (int) SerialPortConfig::flowNone;
    config = { baudRate, 8, SerialPortConfig::parityNone, SerialPortConfig::stopBitsOne, flowControl };

    // Some adapters only take the settings at the second attempt.
    port.setConfig (config);

    if (! port.setConfig (config))
    {
        port.close();
        return false;
    }

    input.start (port);
    output.start (port);
    return true;
}

void VeltCommSerial::closePort()
{
    input.stop();
    output.forgetPacket();
    output.stop();
    port.close();
}

void VeltCommSerial::handlePortError()
{
    if (! portErrorHandled.exchange (true))
        close();
}

juce::String VeltCommSerial::logSource()
{
    return "VeltCommSerial(" + juce::String ((juce::int64) (juce::pointer_sized_int) juce::Thread::getCurrentThreadId()) + ")";
}
