/*
 * Decides when the single pending packet is written, resent or given up. load fills the slot, next
 * returns one step at a time, and written or markResponseReceived empties it again.
 */
#include "comm/OutboundPacketSlot.h"

bool OutboundPacketSlot::load (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
                               bool shouldExpectReply, int variant)
{
    if (pending)
        return false;

    // A failed build leaves `pending` false, so the slot can be loaded again.
    if (! packet.build (sequenceNumber, payload, length, variant))
        return false;

    pending = true;
    expectsReply = shouldExpectReply;
    writeDue = true;
    sentTime = 0.0;
    resendCount = 0;
    return true;
}

OutboundPacketSlot::ResponseMatch OutboundPacketSlot::markResponseReceived (std::uint8_t sequenceNumber)
{
    if (! pending)
        return ResponseMatch::nothingPending;

    // A late reply to an earlier packet must not release the current one.
    if (packet.getSequenceNumber() != sequenceNumber)
        return ResponseMatch::otherSequenceNumber;

    forget();
    return ResponseMatch::matched;
}

OutboundPacketSlot::Step OutboundPacketSlot::next (double nowMs)
{
    Step step;

    if (! pending)
        return step;

    if (writeDue)
    {
        writeDue = false;
        sentTime = nowMs;
        step.kind = Step::write;
        return step;
    }

    // Written at 1000, the packet waits up to and including 1300 and is due again at 1301.
    if (nowMs - sentTime > resendIntervalMs)
    {
        if (resendCount >= maxResends)
        {
            step.kind = Step::timedOut;
            // Copied before forget clears the packet that holds it.
            step.sequenceNumber = packet.getSequenceNumber();
            forget();
            return step;
        }

        ++resendCount;
        writeDue = false;
        sentTime = nowMs;
        step.kind = Step::write;
        return step;
    }

    step.kind = Step::waitUntil;
    step.deadlineMs = sentTime + resendIntervalMs;
    return step;
}

void OutboundPacketSlot::written()
{
    // A packet that expects a reply stays for resending; if its reply came during the write, the
    // slot is already empty.
    if (pending && ! expectsReply)
        forget();
}

void OutboundPacketSlot::forget()
{
    packet.clear();
    pending = false;
    expectsReply = false;
    writeDue = false;
    sentTime = 0.0;
    resendCount = 0;
}
