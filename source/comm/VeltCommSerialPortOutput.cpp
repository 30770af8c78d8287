/*
 * Writes frames to the port and repeats them until they are answered or time out. A new packet
 * leaves on the caller's thread; the writer thread does the resends and sends whatever the port
 * would not take at once, which waits in a byte queue. One lock covers the slot, the queue and the
 * port pointer, and onPortError, onSlotFree and onTimeout are called after it is released. Packets
 * are accepted only between start and stop.
 */
#include "comm/VeltCommSerialPortOutput.h"
#include "comm/ThreadStop.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr int idleWaitMs = 100;
    constexpr const char* logSource = "VeltCommSerialPortOutput";
}

VeltCommSerialPortOutput::VeltCommSerialPortOutput()
    : juce::Thread ("VeltCommSerialPortOutput")
{
}

VeltCommSerialPortOutput::~VeltCommSerialPortOutput()
{
    stop();
}

void VeltCommSerialPortOutput::start (SerialPort& portToWrite)
{
    stop();
    wakeUp.drain();

    const juce::ScopedLock sl (lock);
    port = &portToWrite;
    startThread();
}

void VeltCommSerialPortOutput::stop()
{
    // Waits without holding the lock: the writer thread takes it in takeStep and could not end
    // otherwise.
    ThreadStop::stopAndWait (*this, [this] { wakeUp.wakeUp(); });

    const juce::ScopedLock sl (lock);
    port = nullptr;
    // The rest of a half-sent frame must not go out ahead of the first frame after the next start.
    queued.clear();
    queuedStart = 0;
}

// Gives -1 for no port as well as for a closed one. Callers hold the lock, so the pointer cannot
// change under them.
int VeltCommSerialPortOutput::openDescriptor() const
{
    return port != nullptr && port->isOpen() ? port->getDescriptor() : -1;
}

//==================================================================================================
bool VeltCommSerialPortOutput::queuePacket (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
                                            bool expectsReply, int variant)
{
    bool written = false;
    bool freed = false;

    {
        const juce::ScopedLock sl (lock);

        // A refusal here returns false without calling onPortError; only a failed write is
        // reported as a broken port.
        if (openDescriptor() < 0 || ! slot.load (sequenceNumber, payload, length, expectsReply, variant))
            return false;

        // The first write of a loaded packet is due at once: it leaves from this thread.
        slot.next (juce::Time::getMillisecondCounterHiRes());
        const auto& packet = slot.getPacket();
        // Takes the lock a second time, which juce::CriticalSection allows on the thread that
        // already holds it.
        written = write (packet.getData(), packet.getTotalLength());

        if (written)
            slot.written();
        else
            slot.forget();

        // If the slot is already free after the write, nothing later would announce it, so this
        // call has to.
        freed = written && ! slot.isPending();
    }

    if (! written)
    {
        if (onPortError)
            onPortError();
    }
    else if (freed && onSlotFree)
    {
        onSlotFree();
    }

    return written;
}

bool VeltCommSerialPortOutput::isPending() const
{
    const juce::ScopedLock sl (lock);
    return slot.isPending();
}

OutboundPacketSlot::ResponseMatch VeltCommSerialPortOutput::setResponseReceived (std::uint8_t sequenceNumber,
                                                                               std::uint8_t& pendingSequenceNumber)
{
    const juce::ScopedLock sl (lock);
    // Read under the same lock and before the match, so the caller can still name the number that
    // was pending if the match releases it.
    pendingSequenceNumber = slot.getPacket().getSequenceNumber();
    return slot.markResponseReceived (sequenceNumber);
}

void VeltCommSerialPortOutput::forgetPacket()
{
    // Only the slot is emptied. Bytes already queued stay until they are sent or stop drops them.
    const juce::ScopedLock sl (lock);
    slot.forget();
}

//==================================================================================================
bool VeltCommSerialPortOutput::write (const std::uint8_t* data, std::size_t numBytes)
{
    const juce::ScopedLock sl (lock);

    if (openDescriptor() < 0)
        return false;

    // Has to be read before the insert, after which the queue is no longer empty. A result of true
    // means sent or queued, not that the port has taken every byte.
    const bool wasQueued = queuedStart < queued.size();
    queued.insert (queued.end(), data, data + numBytes);

    // Behind bytes already waiting, these wait too: the writer thread is already on them.
    if (wasQueued)
        return true;

    if (! sendQueued())
        return false;

    // The writer thread may be polling without watching the port, so it is woken to start. A frame
    // that went out whole needs no wake-up: the idle poll ends within 100 ms, well before a resend
    // is due.
    if (queuedStart < queued.size())
        wakeUp.wakeUp();

    return true;
}

std::size_t VeltCommSerialPortOutput::getNumQueued() const
{
    const juce::ScopedLock sl (lock);
    return queued.size() - queuedStart;
}

bool VeltCommSerialPortOutput::sendQueued()
{
    while (queuedStart < queued.size())
    {
        const auto count = juce::jmin (queued.size() - queuedStart, (std::size_t) maxBytesPerWrite);
        const auto written = ::write (port->getDescriptor(), queued.data() + queuedStart, count);

        if (written > 0)
        {
            // A short write only moves the start: if 40 of 100 bytes are taken, the next write
            // goes on from byte 40.
            queuedStart += (std::size_t) written;
            continue;
        }

        if (written < 0 && errno == EINTR)
            continue;

        // A full port is no failure; the remaining bytes keep their place for the next attempt.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        port->closeAfterError (logSource, "write error " + juce::String (errno));
        return false;
    }

    if (queuedStart == queued.size())
    {
        queued.clear();
        queuedStart = 0;
    }

    return true;
}

//==================================================================================================
void VeltCommSerialPortOutput::run()
{
    int busyInARow = 0;

    const auto portError = [this]
    {
        if (onPortError)
            onPortError();
    };

    while (! threadShouldExit())
    {
        const auto turn = takeStep();

        if (turn.descriptor < 0 || turn.writeFailed)
            return portError();

        if (turn.step.kind == OutboundPacketSlot::Step::timedOut)
        {
            if (onTimeout)
                onTimeout (turn.step.sequenceNumber);

            // After the report, so that the engine hears of the time-out before the free slot.
            if (onSlotFree)
                onSlotFree();

            continue;
        }

        // The frame went out whole, so ask the slot again at once: its next step carries the
        // deadline to wait for.
        if (turn.step.kind == OutboundPacketSlot::Step::write && ! turn.waitWritable)
            continue;

        if (! waitAndSend (turn, busyInARow))
            return portError();
    }
}

// Decides one turn under the lock and returns it by value, so that run can poll and call back
// without holding the lock.
VeltCommSerialPortOutput::Turn VeltCommSerialPortOutput::takeStep()
{
    Turn turn;
    turn.waitMs = idleWaitMs;

    const juce::ScopedLock sl (lock);
    turn.descriptor = openDescriptor();

    if (turn.descriptor < 0)
        return turn;

    // One clock reading serves both the slot and the wait worked out from it: a deadline 250.4 ms
    // ahead rounds up to 251, plus 1 makes 252 ms.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    turn.step = slot.next (now);

    if (turn.step.kind == OutboundPacketSlot::Step::write)
    {
        const auto& packet = slot.getPacket();
        turn.writeFailed = ! write (packet.getData(), packet.getTotalLength());

        if (! turn.writeFailed)
            slot.written();
    }
    else if (turn.step.kind == OutboundPacketSlot::Step::waitUntil)
    {
        // Wake just after the resend falls due ("more than 300 ms").
        turn.waitMs = juce::jmax (1, (int) std::ceil (turn.step.deadlineMs - now) + 1);
    }

    // Read after the write above, which may itself have left bytes in the queue.
    turn.waitWritable = queuedStart < queued.size();
    return turn;
}

bool VeltCommSerialPortOutput::waitAndSend (const Turn& turn, int& busyInARow)
{
    pollfd fds[2] {
        { wakeUp.get(), POLLIN, 0 },
        { turn.descriptor, POLLOUT, 0 }
    };

    // The port is watched only while bytes are waiting, because a port with room is writable all
    // the time and poll would return at once on every turn. The wake-up descriptor stands first so
    // that a count of 1 leaves the port out.
    const int ready = ::poll (fds, turn.waitWritable ? 2 : 1, turn.waitMs);

    // A time-out or an interrupted poll needs no handling, as the next takeStep looks at the port
    // and the slot afresh.
    if (ready <= 0)
        return true;

    if ((fds[0].revents & POLLIN) != 0)
        wakeUp.drain();

    if (! turn.waitWritable)
        return true;

    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
    {
        port->closeAfterError (logSource, "the device hung up");
        return false;
    }

    if ((fds[1].revents & POLLOUT) != 0)
    {
        bool sent = false;
        bool stillQueued = false;

        {
            const juce::ScopedLock sl (lock);
            const auto before = queued.size() - queuedStart;
            sent = sendQueued();
            stillQueued = queuedStart < queued.size();
            // Counts turns in a row that moved nothing. The first refusal gives 1 and goes
            // straight back to poll, the second gives 2 and brings the pause, and any progress
            // returns it to 0.
            busyInARow = stillQueued && queued.size() - queuedStart == before ? busyInARow + 1 : 0;
        }

        if (! sent)
            return false;

        // Should the port claim to be writable and refuse again, pause briefly rather than spin.
        if (stillQueued && busyInARow > 1)
            juce::Thread::sleep (2);
    }

    return true;
}
