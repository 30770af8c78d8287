/*
 * Gathers a transport's status reports and packets in two growing lists that a test can read or
 * wait on from another thread. The callbacks it hands out append under one mutex and signal one
 * condition variable, which wakes the waiting methods to check their condition again. Those
 * callbacks hold a plain pointer to the recorder, so it must outlive whatever may still call them.
 * Nothing is ever removed, so counts and waits cover everything since the recorder was made.
 */
#pragma once

#include "comm/VeltComm.h"
#include "support/Patience.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <vector>

/** Collects what a transport reports (status codes, received packets) from its threads, and lets
    a test wait for them with a deadline. */
class TransportRecorder
{
public:
    struct Status
    {
        VeltCommStatus status;
        int value;
    };

    struct Packet
    {
        std::vector<std::uint8_t> payload;
        int sequence;
        double receivedMs;
    };

    VeltComm::StatusCallback statusCallback()
    {
        return [this] (VeltCommStatus status, std::uint16_t value)
        {
            std::lock_guard<std::mutex> lock (mutex);
            statuses.push_back ({ status, value });
            changed.notify_all();
        };
    }

    /** Records the packet, then runs `onPacket` (on the transport's thread) when set. */
    VeltCommParser::PacketCallback packetCallback()
    {
        return [this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
        {
            /* The bytes are copied into the record, so it doesn't depend on the caller's buffer.
               The time is taken before the lock, so waiting for the mutex doesn't add to it. */
            Packet packet { { payload, payload + length }, sequence, juce::Time::getMillisecondCounterHiRes() };
            OnPacket reaction;

            {
                std::lock_guard<std::mutex> lock (mutex);
                packets.push_back (packet);
                reaction = onPacket;
                changed.notify_all();
            }

            /* Runs on a copy of the reaction after the mutex is released, so it may call back into
               the recorder, getPackets() for instance, without locking the same mutex twice. The
               packet is already in the list by then. */
            if (reaction)
                reaction (packet.payload, sequence);
        };
    }

    using OnPacket = std::function<void (const std::vector<std::uint8_t>&, std::uint8_t)>;

    /** What to do on the transport's thread after each packet is recorded. */
    void setOnPacket (OnPacket reaction)
    {
        std::lock_guard<std::mutex> lock (mutex);
        onPacket = std::move (reaction);
    }

    std::vector<Status> getStatuses() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return statuses;
    }

    std::vector<VeltCommStatus> getStatusCodes() const
    {
        std::vector<VeltCommStatus> codes;
        for (const auto& s : getStatuses())
            codes.push_back (s.status);
        return codes;
    }

    std::vector<Packet> getPackets() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return packets;
    }

    /* Takes no lock of its own: getStatuses() locks and returns a copy, and the count runs on
       that. */
    int count (VeltCommStatus status) const
    {
        int n = 0;
        for (const auto& s : getStatuses())
            n += s.status == status ? 1 : 0;
        return n;
    }

    /* Occurrences count from the start of the recording, not from this call: with one such status
       already stored, waiting for the next takes occurrences = 2. Returns false if the count isn't
       reached within test::patienceMs. */
    bool waitForStatus (VeltCommStatus status, int occurrences = 1)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (test::patienceMs), [&]
        {
            /* Counted by hand because the wait holds the mutex while it runs this test; count()
               would lock it again, and std::mutex is not recursive. */
            int n = 0;
            for (const auto& s : statuses)
                n += s.status == status ? 1 : 0;
            return n >= occurrences;
        });
    }

    bool waitForPackets (size_t numPackets)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (test::patienceMs), [&] { return packets.size() >= numPackets; });
    }

private:
    OnPacket onPacket;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Status> statuses;
    std::vector<Packet> packets;
};

inline std::ostream& operator<< (std::ostream& out, VeltCommStatus status)
{
    return out << veltCommStatusName (status);
}
