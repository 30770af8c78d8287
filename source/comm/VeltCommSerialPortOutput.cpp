#include "comm/VeltCommSerialPortOutput.h"

#include <cmath>

namespace
{
    constexpr int idleWaitMs = 100;
}

VeltCommSerialPortOutput::VeltCommSerialPortOutput()
    : juce::Thread ("VeltCommSerialPortOutput")
{
}

VeltCommSerialPortOutput::~VeltCommSerialPortOutput()
{
    stop (5000);
}

void VeltCommSerialPortOutput::start (std::unique_ptr<SerialPortOutputStream> newStream)
{
    stop (5000);
    stream = std::move (newStream);
    startThread();
}

void VeltCommSerialPortOutput::stop (int timeoutMs)
{
    stopThread (timeoutMs);   // also wakes the thread
    stream.reset();
}

bool VeltCommSerialPortOutput::queuePacket (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
                                            bool expectsReply, int variant)
{
    bool queued = false;

    {
        const juce::ScopedLock sl (lock);
        queued = slot.load (sequenceNumber, payload, length, expectsReply, variant);
    }

    if (queued)
        notify();

    return queued;
}

bool VeltCommSerialPortOutput::isPending() const
{
    const juce::ScopedLock sl (lock);
    return slot.isPending();
}

OutboundPacketSlot::ResponseMatch VeltCommSerialPortOutput::setResponseReceived (std::uint8_t sequenceNumber,
                                                                               std::uint8_t& pendingSequenceNumber)
{
    OutboundPacketSlot::ResponseMatch match;

    {
        const juce::ScopedLock sl (lock);
        match = slot.markResponseReceived (sequenceNumber);
        pendingSequenceNumber = slot.getPacket().getSequenceNumber();
    }

    if (match == OutboundPacketSlot::ResponseMatch::matched)
        notify();

    return match;
}

void VeltCommSerialPortOutput::forgetPacket()
{
    const juce::ScopedLock sl (lock);
    slot.forget();
}

void VeltCommSerialPortOutput::run()
{
    for (;;)
    {
        if (threadShouldExit())
            return;

        if (stream == nullptr || ! stream->isPortOpen())
        {
            if (onPortError)
                onPortError();

            return;
        }

        int waitMs = idleWaitMs;
        bool writeFailed = false;
        OutboundPacketSlot::Step step;

        {
            const juce::ScopedLock sl (lock);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            step = slot.next (now);

            if (step.kind == OutboundPacketSlot::Step::write)
            {
                const auto& packet = slot.getPacket();
                writeFailed = ! stream->write (packet.getData(), packet.getTotalLength());

                if (! writeFailed)
                    slot.written();
            }
            else if (step.kind == OutboundPacketSlot::Step::waitUntil)
            {
                // Wake just after the resend falls due ("more than 300 ms").
                waitMs = juce::jmax (1, (int) std::ceil (step.deadlineMs - now) + 1);
            }
        }

        if (writeFailed)
        {
            if (onPortError)
                onPortError();

            return;
        }

        switch (step.kind)
        {
            case OutboundPacketSlot::Step::write:
                continue;

            case OutboundPacketSlot::Step::timedOut:
                if (onTimeout)
                    onTimeout (step.sequenceNumber);
                continue;

            case OutboundPacketSlot::Step::nothingPending:
            case OutboundPacketSlot::Step::waitUntil:
                wait (waitMs);
                continue;
        }
    }
}
