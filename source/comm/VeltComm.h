#pragma once

#include "comm/state/CommType.h"
#include "comm/VeltCommParser.h"
#include "comm/VeltCommStatus.h"

#include <atomic>
#include <functional>

/**
    The transport that the protocol engine talks through: the device over a serial port
    (VeltCommSerial) or over MIDI System Exclusive (VeltCommMidi).

    open and close return at once; progress arrives through the status callback, on a transport
    thread, while the transport's lock is held, so the callback must only post work elsewhere.
    Received packets arrive through the parser's packet callback on the transport's receiving thread,
    with a payload pointer that is valid only during the call.

    Sending: the engine sends only while isReadyToSend is true and it has nothing of its own in
    flight. It takes the sequence number of each packet from takeSequenceNumber (0 to 254, then 0:
    255 never leaves the program), and tells the transport of the reply with setResponseReceived.

    Threads: open from the engine's detection thread, close from any engine thread or the message
    thread, sendPacket / isReadyToSend / isOpen from the dequeue thread, setResponseReceived and
    cancelPendingRequest from the event and dequeue threads.
*/
class VeltComm
{
public:
    using StatusCallback = std::function<void (VeltCommStatus, std::uint16_t value)>;
    using ReadyCallback = std::function<void()>;

    explicit VeltComm (CommType type);
    virtual ~VeltComm();

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    /** Forgets the outstanding outbound packet, so that no resend or timeout follows for it. */
    virtual void cancelPendingRequest() {}

    virtual bool isReadyToSend() const = 0;
    virtual void setResponseReceived (std::uint8_t sequenceNumber) = 0;

    /** Frames the payload and sends it; dropped when the transport cannot take it now. With
        expectsReply false the packet is forgotten once written (the MIDI transport retries every
        packet regardless). */
    virtual void sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                             bool expectsReply, int variant) = 0;

    /** sendPacket with the next sequence number; returns the number used. */
    std::uint8_t sendNext (const std::uint8_t* payload, std::uint16_t length, bool expectsReply, int variant);

    /** The number the next outbound packet will carry. */
    std::uint8_t getSequenceNumber() const noexcept     { return nextSequenceNumber.load(); }

    /** Returns the number the next packet carries and advances it (254 is followed by 0). */
    std::uint8_t takeSequenceNumber() noexcept;

    /** Feeds received bytes to the parser (on the transport's receiving thread). */
    void parseIncomingBytes (const std::uint8_t* data, std::size_t length);

    CommType getCommType() const noexcept               { return commType; }
    VeltCommStatus getStatus() const noexcept           { return status.load(); }

    /** Installed by the engine before the first open. */
    void setStatusCallback (StatusCallback callback);

    /** Installed by the engine before the first open; gets every good frame, on the transport's
        receiving thread. */
    virtual void setPacketCallback (VeltCommParser::PacketCallback callback);

    /** Installed by the engine before the first open: called, on a transport thread, whenever
        isReadyToSend may have turned true, so that the engine can wait for it instead of asking
        over and over. */
    void setReadyCallback (ReadyCallback callback);

    /** The port to open next, for transports that have one (the serial port's device path). */
    virtual void setPortName (const juce::String&) {}
    virtual juce::String getPortName() const            { return {}; }

protected:
    /** Reports a status change, under the lock, unless the same request is already pending:
        records openingStart and closingStart as the pending request, stores every status but
        timeout, then calls the status callback. False when nothing was reported. */
    bool setStatus (VeltCommStatus newStatus, std::uint16_t value = 0);

    /** Calls the ready callback, when set. */
    void notifyReady();

    StatusCallback statusCallback;
    ReadyCallback readyCallback;
    VeltCommParser parser;
    const CommType commType;
    std::atomic<std::uint8_t> nextSequenceNumber { 0 };
    std::atomic<VeltCommStatus> status { VeltCommStatus::idle };

    /** openingStart or closingStart while that request waits for, or is being handled by, the
        transport's own thread; idle when none is outstanding. */
    std::atomic<VeltCommStatus> pendingRequest { VeltCommStatus::idle };

    /** Guards status changes and their callback calls. */
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (VeltComm)
};
