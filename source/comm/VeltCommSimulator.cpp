/*
 * Runs the packet link against a device object held in the process. Both senders, sendPacket and
 * the thread's run, treat a frame alike: it is copied out of the slot under slotLock, the slot is
 * told that it was written, and device->receive gets the copy with the lock released. What the
 * device answers comes back through sendToHost into parseIncomingBytes. A matching
 * setResponseReceived frees the slot; without one, run sends the frame again or reports the
 * time-out. open has to come before sendPacket, which drops packets while the transport is closed.
 */
#include "comm/VeltCommSimulator.h"
#include "comm/ThreadStop.h"

#include "shell/VeltLogger.h"

#include <cmath>

namespace
{
    // A packet sent meanwhile does not wake the thread: within this it finds the packet and waits
    // for its resend deadline instead.
    constexpr int idleWaitMs = 100;
}

VeltCommSimulator::VeltCommSimulator (std::unique_ptr<DeviceSimulator> simulatedDevice)
    : VeltComm (CommType::simulatorCommType),
      juce::Thread ("VeltCommSimulator"),
      device (std::move (simulatedDevice))
{
    // The lambda may hold this because the device is owned here. A reply is parsed on whatever
    // thread the device calls from.
    if (device != nullptr)
        device->sendToHost = [this] (const std::uint8_t* frame, size_t length) { parseIncomingBytes (frame, length); };
}

VeltCommSimulator::~VeltCommSimulator()
{
    // The thread uses device and slot, which are destroyed after this body, so it has to end
    // first.
    ThreadStop::stopAndWait (*this);
}

void VeltCommSimulator::log (const juce::String& message)
{
    VeltLogger::log ("VeltCommSimulator", message);
}

//==================================================================================================
void VeltCommSimulator::open()
{
    log ("open ()");
    setStatus (VeltCommStatus::openingStart);
    setStatus (VeltCommStatus::opening);

    if (device == nullptr)
    {
        log ("no device simulator configured");
        setStatus (VeltCommStatus::openingFailed);
    }
    else
    {
        // Bytes left over from an earlier session must not run into the first new frame.
        parser.reset();
        startThread();
        opened = true;
        setStatus (VeltCommStatus::openingSuccess);
    }

    pendingRequest = VeltCommStatus::idle;
}

void VeltCommSimulator::close()
{
    log ("close ()");
    setStatus (VeltCommStatus::closingStart);
    setStatus (VeltCommStatus::closing);

    if (device == nullptr)
    {
        setStatus (VeltCommStatus::closingFailed);
    }
    else
    {
        // A thread cannot wait for its own end. When close is called from a callback on the
        // transport's thread, it only asks for the exit, and run leaves its loop at the next
        // check.
        if (juce::Thread::getCurrentThread() == this)
            signalThreadShouldExit();
        else
            ThreadStop::stopAndWait (*this);

        opened = false;

        {
            // A packet still unanswered would keep isReadyToSend false after the next open.
            const juce::ScopedLock sl (slotLock);
            slot.forget();
        }

        setStatus (VeltCommStatus::closingSuccess);
    }

    pendingRequest = VeltCommStatus::idle;
}

bool VeltCommSimulator::isOpen() const
{
    return opened.load();
}

bool VeltCommSimulator::isReadyToSend() const
{
    const juce::ScopedLock sl (slotLock);
    return device != nullptr && opened.load() && ! slot.isPending();
}

void VeltCommSimulator::sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                                    bool expectsReply, int variant)
{
    if (device == nullptr || ! opened.load())
        return;

    std::vector<std::uint8_t> frame;
    bool freed = false;

    {
        const juce::ScopedLock sl (slotLock);

        // The packet is dropped without a report when the slot is taken or refuses it;
        // isReadyToSend tells beforehand whether the slot is free.
        if (slot.isPending() || ! slot.load (sequenceNumber, payload, length, expectsReply, variant))
            return;

        // The first write is due at once: it leaves from this thread.
        slot.next (juce::Time::getMillisecondCounterHiRes());
        const auto& packet = slot.getPacket();
        // A copy, because the slot may take another packet once the lock is released.
        frame.assign (packet.getData(), packet.getData() + packet.getTotalLength());
        // A packet that expects no reply leaves the slot here, which is what freed picks up.
        slot.written();
        freed = ! slot.isPending();
    }

    // Outside the lock: the device answers at once, and the answer may be reported back to this
    // transport from another thread.
    device->receive (frame.data(), frame.size());

    if (freed)
        notifyReady();
}

void VeltCommSimulator::setResponseReceived (std::uint8_t sequenceNumber)
{
    OutboundPacketSlot::ResponseMatch match;
    std::uint8_t pendingNumber = 0;

    {
        const juce::ScopedLock sl (slotLock);
        // Read before markResponseReceived can change the slot; the mismatch text below needs it.
        pendingNumber = slot.getPacket().getSequenceNumber();
        match = slot.markResponseReceived (sequenceNumber);
    }

    switch (match)
    {
        case OutboundPacketSlot::ResponseMatch::matched:
            break;

        case OutboundPacketSlot::ResponseMatch::otherSequenceNumber:
            log ("ERROR - setResponseReceived sequence numbers don't match: expected: " + juce::String (pendingNumber)
                 + " , received:" + juce::String (sequenceNumber));
            break;

        case OutboundPacketSlot::ResponseMatch::nothingPending:
            log ("ERROR - setResponseReceived for sequence number:" + juce::String (sequenceNumber)
                 + ", but the outboundPacketEntry has already been reset");
            break;
    }
}

//==================================================================================================
void VeltCommSimulator::run()
{
    while (! threadShouldExit())
    {
        OutboundPacketSlot::Step step;
        std::vector<std::uint8_t> frame;
        bool freed = false;
        int waitMs = idleWaitMs;

        {
            const juce::ScopedLock sl (slotLock);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const bool wasPending = slot.isPending();
            step = slot.next (now);

            if (step.kind == OutboundPacketSlot::Step::write)
            {
                const auto& packet = slot.getPacket();
                frame.assign (packet.getData(), packet.getData() + packet.getTotalLength());
                slot.written();
            }
            else if (step.kind == OutboundPacketSlot::Step::waitUntil)
            {
                // Rounded up and one more, so that the sleep ends past the deadline: 99.6 ms left
                // gives 101. A deadline already passed still gives 1, since a negative time would
                // make juce::Thread::wait sleep without limit.
                waitMs = juce::jmax (1, (int) std::ceil (step.deadlineMs - now) + 1);
            }

            // A time-out is left out because its case below calls notifyReady itself, after the
            // status.
            freed = wasPending && ! slot.isPending() && step.kind != OutboundPacketSlot::Step::timedOut;
        }

        if (freed)
            notifyReady();

        switch (step.kind)
        {
            case OutboundPacketSlot::Step::write:
                // Outside the lock: the device answers at once, and the answer may be reported
                // back to this transport from another thread.
                device->receive (frame.data(), frame.size());
                break;

            case OutboundPacketSlot::Step::timedOut:
                // The time-out is reported before the slot is offered again, so that it is not
                // taken for one of the next packet.
                setStatus (VeltCommStatus::timeout, step.sequenceNumber);
                notifyReady();
                break;

            case OutboundPacketSlot::Step::nothingPending:
            case OutboundPacketSlot::Step::waitUntil:
                wait (waitMs);
                break;
        }
    }
}
