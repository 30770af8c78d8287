#pragma once

#include "comm/VeltCommPacket.h"

/**
    The one outbound packet of a transport that resends until its reply is reported: the packet,
    whether it waits for a reply, and when it was last written. It holds the resend rule, and the
    writer thread only carries out the steps it returns, so the rule can be checked with a clock of
    the test's own:

      - a loaded packet is written at once;
      - a packet that expects no reply is forgotten once written;
      - a reported reply forgets the packet at once, so that the next one may be loaded without
        the writer taking another step;
      - more than 300 ms after a write without reply it is written again, at most four times, so
        five writes in all; more than 300 ms after the fifth it is forgotten and reported as
        timed out.

    Not locked: its owner guards it.
*/
class OutboundPacketSlot
{
public:
    static constexpr double resendIntervalMs = 300.0;
    static constexpr int maxResends = 4;

    /** What the writer does next. */
    struct Step
    {
        enum Kind
        {
            nothingPending,   // wait for a packet
            write,            // write getPacket(), then call written()
            timedOut,         // report `sequenceNumber` as timed out (the slot is already empty)
            waitUntil         // wait until `deadlineMs` (or until woken)
        };

        Kind kind = nothingPending;
        double deadlineMs = 0.0;
        std::uint8_t sequenceNumber = 0;
    };

    enum class ResponseMatch { matched, otherSequenceNumber, nothingPending };

    /** Takes a new packet; false (and nothing changes) while another one is pending. */
    bool load (std::uint8_t sequenceNumber, const std::uint8_t* payload, std::uint16_t length,
               bool expectsReply, int variant);

    bool isPending() const noexcept                     { return pending; }

    /** Forgets the packet when the reply's number is the pending packet's. */
    ResponseMatch markResponseReceived (std::uint8_t sequenceNumber);

    /** The next step at time `nowMs` (milliseconds of any monotonic clock). */
    Step next (double nowMs);

    /** After the write that `next` asked for. */
    void written();

    /** Frees the packet and clears every flag. */
    void forget();

    const VeltCommPacket& getPacket() const noexcept    { return packet; }
    int getResendCount() const noexcept                 { return resendCount; }

private:
    VeltCommPacket packet;
    bool pending = false;
    bool expectsReply = false;
    bool writeDue = false;
    double sentTime = 0.0;
    int resendCount = 0;
};
