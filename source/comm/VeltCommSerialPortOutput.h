#pragma once

#include "comm/OutboundPacketSlot.h"
#include "comm/SerialPort.h"
#include "comm/WakeUpDescriptor.h"

#include <functional>

/**
    The serial transport's writer: holds the one outstanding packet and sends it by the rule of
    OutboundPacketSlot (five writes about 300 ms apart, then onTimeout).

    A packet's first write happens on the thread that queues it, straight to the port. The
    writer's own thread ("VeltCommSerialPortOutput") makes the resends and sends what the device
    could not take at once: a write that meets EAGAIN leaves the rest queued, in order, until
    poll() reports the port writable (or 100 ms pass); the thread never retries at full speed. It
    writes at most 128 bytes at a time. A hard write error closes the port
    (SerialPort::closeAfterError) and calls onPortError.

    A matching reply frees the slot within setResponseReceived, waking nobody. The thread sleeps
    until the next resend is due, and while nothing is pending for 100 ms at a time, so that a
    closed port is noticed and a packet queued meanwhile gets its resend deadline.
*/
class VeltCommSerialPortOutput : private juce::Thread
{
public:
    static constexpr int maxBytesPerWrite = 128;

    VeltCommSerialPortOutput();
    ~VeltCommSerialPortOutput() override;

    /** The sequence number of a packet that got no reply; called on this thread. */
    std::function<void (std::uint8_t)> onTimeout;

    /** Called when the port is found closed or a write fails: on this thread, which then ends, or
        on the thread whose write failed. */
    std::function<void()> onPortError;

    /** Called once the packet has left the slot by a time-out or, on the queuing thread, by a
        write of a packet that expects no reply, so that the next one may be queued. Not called
        for a slot that setResponseReceived frees: its caller knows. */
    std::function<void()> onSlotFree;

    /** Takes a newly opened port, which must stay open (not released) until stop, and starts the
        thread. */
    void start (SerialPort& port);

    /** Stops the thread and waits until it has ended (ThreadStop); bytes not yet sent are
        dropped. */
    void stop();

    /** Takes the packet and writes it at once. False, and nothing changes, while another packet
        is pending, or when the port is closed or no longer open. */
    bool queuePacket (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
                      bool expectsReply, int variant);

    bool isPending() const;

    OutboundPacketSlot::ResponseMatch setResponseReceived (std::uint8_t sequenceNumber, std::uint8_t& pendingSequenceNumber);

    void forgetPacket();

    /** Writes bytes as far as the device takes them now and queues the rest behind anything
        already queued; false when the port is closed, gone or fails. */
    bool write (const std::uint8_t* data, std::size_t numBytes);

    /** Bytes queued and not yet taken by the device. */
    std::size_t getNumQueued() const;

private:
    /** One pass of the writer's loop as its slot decided it: the step, with its write made. */
    struct Turn
    {
        OutboundPacketSlot::Step step;
        int descriptor = -1;        // -1: the port was found closed
        int waitMs = 0;
        bool writeFailed = false;
        bool waitWritable = false;  // bytes are queued that the port did not take yet
    };

    void run() override;

    /** Under the lock: the slot's next step, a due write made, and how long to wait after it. */
    Turn takeStep();

    /** Waits in poll() for the wake-up and, while bytes are queued, for the port, and sends what
        the port takes; false when the port is gone or fails. */
    bool waitAndSend (const Turn& turn, int& busyInARow);

    /** Writes the queued bytes until none is left or the device takes no more; false on a hard
        error. Under the lock. */
    bool sendQueued();

    /** The port's descriptor while it is open; -1 otherwise. */
    int openDescriptor() const;

    mutable juce::CriticalSection lock;
    OutboundPacketSlot slot;
    std::vector<std::uint8_t> queued;
    std::size_t queuedStart = 0;
    SerialPort* port = nullptr;
    WakeUpDescriptor wakeUp;

    JUCE_DECLARE_NON_COPYABLE (VeltCommSerialPortOutput)
};
