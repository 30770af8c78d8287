#pragma once

#include "comm/DeviceSimulator.h"
#include "comm/OutboundPacketSlot.h"
#include "comm/VeltComm.h"

#include <memory>

/**
    A transport that delivers packet frames to a simulated device in the process instead of a
    port, with the serial transport's one-packet-in-flight rule: resent after more than 300 ms
    without reply, at most four times, then `timeout` with the packet's sequence number.

    open and close report their whole status sequence within the call (openingStart, opening,
    openingSuccess; closingStart, closing, closingSuccess), or openingFailed and closingFailed
    when there is no device. While open, sendPacket delivers a frame to the device on the calling
    thread, and the device's reply reaches the packet callback there; the transport's thread
    ("VeltCommSimulator") delivers the resends, and reports the time-out. A matching reply frees
    the packet slot within setResponseReceived, waking nobody. The thread sleeps until the next
    resend is due (100 ms at most while nothing is pending), never spins.

    The engine drives it as it drives the serial transport; its port name is "simulator".
*/
class VeltCommSimulator : public VeltComm,
                          private juce::Thread
{
public:
    /** Takes the device (may be none). */
    explicit VeltCommSimulator (std::unique_ptr<DeviceSimulator> device);
    ~VeltCommSimulator() override;

    void open() override;
    bool isOpen() const override;
    void close() override;
    bool isReadyToSend() const override;
    void setResponseReceived (std::uint8_t sequenceNumber) override;
    void sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                     bool expectsReply, int variant) override;
    juce::String getPortName() const override      { return "simulator"; }

    DeviceSimulator* getDevice() const noexcept     { return device.get(); }

private:
    void run() override;
    static void log (const juce::String& message);

    std::unique_ptr<DeviceSimulator> device;
    std::atomic<bool> opened { false };

    mutable juce::CriticalSection slotLock;
    OutboundPacketSlot slot;

    JUCE_DECLARE_NON_COPYABLE (VeltCommSimulator)
};
