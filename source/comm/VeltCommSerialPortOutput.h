#pragma once

#include "comm/OutboundPacketSlot.h"
#include "comm/SerialPortOutputStream.h"

#include <functional>
#include <memory>

/**
    The serial transport's writer thread ("VeltCommSerialPortOutput"): holds the one outstanding
    packet, writes it to the port's output stream and resends it by the rule of OutboundPacketSlot
    (five writes about 300 ms apart, then onTimeout).

    The thread never spins: while a packet waits for its reply it sleeps until the next resend is
    due, and while nothing is pending until a packet is queued (100 ms at most, so a closed port is
    noticed); queuing a packet and reporting its reply wake it at once.
*/
class VeltCommSerialPortOutput : private juce::Thread
{
public:
    VeltCommSerialPortOutput();
    ~VeltCommSerialPortOutput() override;

    /** The sequence number of a packet that got no reply; called on this thread. */
    std::function<void (std::uint8_t)> onTimeout;

    /** Called on this thread when the port is found closed or a write fails; the thread then ends. */
    std::function<void()> onPortError;

    /** Takes the stream of a newly opened port and starts the thread. */
    void start (std::unique_ptr<SerialPortOutputStream> newStream);

    /** Stops the thread (waiting up to `timeoutMs`) and deletes the stream. */
    void stop (int timeoutMs);

    /** False, and nothing changes, while another packet is pending. */
    bool queuePacket (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
                      bool expectsReply, int variant);

    bool isPending() const;

    OutboundPacketSlot::ResponseMatch setResponseReceived (std::uint8_t sequenceNumber, std::uint8_t& pendingSequenceNumber);

    void forgetPacket();

private:
    void run() override;

    mutable juce::CriticalSection lock;
    OutboundPacketSlot slot;
    std::unique_ptr<SerialPortOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (VeltCommSerialPortOutput)
};
