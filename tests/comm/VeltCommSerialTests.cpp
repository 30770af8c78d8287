// The serial transport against the independent device peer over a pseudo-terminal. Waits are for
// the transport's own threads and clock; what the peer saw is read from the record of a barrier
// (a request the peer answers, then its sync). Timing is checked only where the behaviour is
// timing (the resend spacing), with a wide tolerance.

#include "harness/PeerSession.h"
#include "harness/TransportRecorder.h"

#include "comm/VeltCommSerial.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using S = VeltCommStatus;

namespace
{
    const Bytes systemInfoRequest { 0x02, 0x01, 0x00, 0x01 };
    const Bytes tempoSet { 0x03, 0x07, 0x00, 0x07, 0x2E, 0xE0 };

    /** The barrier request's sequence number, which no case uses. */
    constexpr std::uint8_t barrierSequence = 250;

    class SerialTransportTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            transport.setStatusCallback (recorder.statusCallback());
            transport.setPacketCallback (recorder.packetCallback());
        }

        /** Starts the peer with these options and opens the transport on it. */
        void openOnPeer (const juce::StringArray& peerOptions = {})
        {
            startPeer (peerOptions);
            transport.open();
            ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess)) << "statuses: " << describe();
            ASSERT_TRUE (transport.isOpen());
        }

        void startPeer (const juce::StringArray& peerOptions = {})
        {
            session = std::make_unique<peerlink::Session> (peerOptions);
            ASSERT_TRUE (session->started) << session->peer.getLastError();
            transport.setPortName (session->peer.getPortPath());
        }

        /** Acknowledges every reply as the engine would, from the transport's reader thread. */
        void acknowledgeReplies()
        {
            acknowledging = true;
            recorder.setOnPacket ([this] (const Bytes&, std::uint8_t sequence) { transport.setResponseReceived (sequence); });
        }

        /** For the transport's writer and reader threads. */
        bool waitUntilReadyToSend()
        {
            return test::pumpMessagesUntil ("the transport's send slot", [this] { return transport.isReadyToSend(); });
        }

        /** The barrier of a bare transport: the peer answers again, a request goes out and its
            answer comes back, so every frame written before it has reached the peer; then the
            peer's sync. The record ends with the barrier's own frames (barrierSequence). */
        PeerRecord settle()
        {
            EXPECT_TRUE (session->peer.command ("answer"));
            EXPECT_TRUE (waitUntilReadyToSend());
            const auto before = recorder.getPackets().size();
            transport.sendPacket (systemInfoRequest.data(), 4, barrierSequence, true, 2);
            EXPECT_TRUE (test::pumpMessagesUntil ("the barrier request's answer", [&]
            {
                const auto packets = recorder.getPackets();
                return std::any_of (packets.begin() + (std::ptrdiff_t) before, packets.end(),
                                    [] (const auto& p) { return p.sequence == barrierSequence; });
            }));

            if (! acknowledging)
                transport.setResponseReceived (barrierSequence);

            return session->settle();
        }

        /** The frames of the record with this sequence number. */
        static std::vector<PeerFrame> framesWithSequence (const PeerRecord& record, int sequence)
        {
            std::vector<PeerFrame> frames;
            for (const auto& f : record.frames())
                if (f.sequence == sequence)
                    frames.push_back (f);
            return frames;
        }

        /** The transport's statuses, for failure messages. */
        std::string describe() const
        {
            juce::StringArray lines;
            for (const auto& s : recorder.getStatuses())
                lines.add (veltCommStatusName (s.status) + "/" + juce::String (s.value));
            return lines.joinIntoString ("\n").toStdString();
        }

        test::ScopedTestFolder folder;
        std::unique_ptr<peerlink::Session> session;
        TransportRecorder recorder;
        VeltCommSerial transport;
        bool acknowledging = false;
    };
}

//==================================================================================================
TEST_F (SerialTransportTest, OpensAndClosesWithTheWholeStatusSequence)
{
    openOnPeer();
    transport.close();
    ASSERT_TRUE (recorder.waitForStatus (S::closingSuccess)) << describe();

    EXPECT_EQ (recorder.getStatusCodes(),
               (std::vector<S> { S::openingStart, S::opening, S::openingSuccess, S::closingStart, S::closing, S::closingSuccess }));
    EXPECT_FALSE (transport.isOpen());

    // Opened again on the same link, it works as before.
    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess, 2)) << describe();
    acknowledgeReplies();
    transport.sendPacket (systemInfoRequest.data(), 4, 0, true, 2);
    ASSERT_TRUE (recorder.waitForPackets (1));
}

TEST_F (SerialTransportTest, AMissingPortFailsToOpen)
{
    transport.setPortName (folder.get().getChildFile ("no-such-port").getFullPathName());
    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingFailed)) << describe();

    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingStart, S::opening, S::openingFailed }));
    EXPECT_FALSE (transport.isOpen());
}

TEST_F (SerialTransportTest, APathThatTakesNoLineSettingsFailsAndIsClosedAgain)
{
    // A regular file opens but is no terminal: the open fails, and the file is not left open.
    const auto notAPort = folder / "not-a-port";
    ASSERT_TRUE (notAPort.replaceWithText ("x"));
    transport.setPortName (notAPort.getFullPathName());
    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingFailed)) << describe();

    SerialPort other;
    EXPECT_TRUE (other.open (notAPort.getFullPathName())) << "the failed open still holds the file's lock";
}

TEST_F (SerialTransportTest, WhatThePortRefusesAtOpenIsLoggedUnderTheTransportAndTheOpenFails)
{
    // Plain files stand in for ports: they open, take the advisory lock, and refuse the terminal
    // requests, which is all these cases need.
    const auto held = folder / "held";
    const auto notAPort = folder / "not-a-port";
    ASSERT_TRUE (held.replaceWithText ("x"));
    ASSERT_TRUE (notAPort.replaceWithText ("x"));
    SerialPort holder;
    ASSERT_TRUE (holder.open (held.getFullPathName()));

    struct Case { const char* name; juce::String path; juce::String line; };
    const Case cases[] {
        { "held by another user", held.getFullPathName(),     "port error (SerialPort::open): in use by another process: " + held.getFullPathName() },
        { "not a terminal",       notAPort.getFullPathName(), "port error (SerialPort::open): TIOCEXCL error" },
    };

    int failures = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedLogCapture log;
        transport.setPortName (c.path);
        transport.open();
        ASSERT_TRUE (recorder.waitForStatus (S::openingFailed, ++failures)) << describe();
        EXPECT_FALSE (transport.isOpen());

        const auto lines = log.lines();
        const auto found = std::find_if (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.contains (c.line); });
        ASSERT_NE (found, lines.end()) << lines.joinIntoString ("\n");
        EXPECT_TRUE (found->contains ("(VeltCommSerial(")) << *found;
    }
}

TEST_F (SerialTransportTest, AnOpenAskedOnHearingARefusalIsHandled)
{
    // The link retries from the status callback itself: that open must not be taken for the one
    // just refused and dropped.
    const auto notAPort = folder / "not-a-port";
    ASSERT_TRUE (notAPort.replaceWithText ("x"));

    auto forward = recorder.statusCallback();
    std::atomic<int> refusals { 0 };
    transport.setStatusCallback ([&, forward] (VeltCommStatus status, std::uint16_t value)
    {
        forward (status, value);
        if (status == S::openingFailed && ++refusals == 1)
            transport.open();
    });

    transport.setPortName (notAPort.getFullPathName());
    transport.open();
    EXPECT_TRUE (recorder.waitForStatus (S::openingFailed, 2)) << describe();
    transport.setStatusCallback (recorder.statusCallback());
}

TEST_F (SerialTransportTest, ASecondOpenWhilePendingOrOpenReportsNothing)
{
    startPeer();
    transport.open();
    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess)) << describe();

    transport.open();   // refused: the port is open

    // The link still works, so no handle was lost.
    acknowledgeReplies();
    transport.sendPacket (systemInfoRequest.data(), 4, 3, true, 2);
    ASSERT_TRUE (recorder.waitForPackets (1));

    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingStart, S::opening, S::openingSuccess }));
}

TEST_F (SerialTransportTest, AnswersSystemInfoAndTheSerialNumber)
{
    openOnPeer ({ "--firmware", "1.2.3", "--largest-packet", "512", "--serial-number", "K2B0009876" });
    acknowledgeReplies();

    const Bytes serialRequest { 0x02, 0x01, 0x00, 0x06 };
    transport.sendPacket (systemInfoRequest.data(), 4, 0, true, 2);
    ASSERT_TRUE (recorder.waitForPackets (1));
    ASSERT_TRUE (waitUntilReadyToSend());
    transport.sendPacket (serialRequest.data(), 4, 1, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (2)) << describe();

    const auto packets = recorder.getPackets();
    EXPECT_EQ (packets[0].sequence, 0);
    EXPECT_EQ (packets[0].payload, (Bytes { 0x02, 0x01, 0x00, 0x01, 1, 2, 3, 0x02, 0x00 }));
    EXPECT_EQ (packets[1].sequence, 1);
    const Bytes serialReply { 0x02, 0x01, 0x00, 0x06, 'K', '2', 'B', '0', '0', '0', '9', '8', '7', '6', 0x00 };
    EXPECT_EQ (packets[1].payload, serialReply);

    // Each request went out in the variant it was given.
    const auto frames = settle().frames();
    ASSERT_GE (frames.size(), 2u);
    EXPECT_EQ (frames[0].variant, 2);
    EXPECT_EQ (frames[1].variant, 1);
}

TEST_F (SerialTransportTest, AcknowledgesWithTheChosenErrorCode)
{
    openOnPeer ({ "--ack-error", "14" });
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 9, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (1));
    EXPECT_EQ (recorder.getPackets()[0].payload, (Bytes { 0x01, 0x00, 0x0E }));

    ASSERT_TRUE (session->peer.command ("ack-error-for 7 7 513"));
    ASSERT_TRUE (waitUntilReadyToSend());
    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 10, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (2));
    EXPECT_EQ (recorder.getPackets()[1].payload, (Bytes { 0x01, 0x02, 0x01 }));
}

//==================================================================================================
TEST_F (SerialTransportTest, OnlyOneFrameIsInFlight)
{
    openOnPeer ({ "--silent" });

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 20, true, 1);
    EXPECT_FALSE (transport.isReadyToSend());
    transport.sendPacket (systemInfoRequest.data(), 4, 21, true, 2);     // dropped: 20 is outstanding
    transport.sendPacket (systemInfoRequest.data(), 4, 22, false, 2);    // dropped as well

    ASSERT_TRUE (recorder.waitForStatus (S::timeout)) << describe();
    const auto record = settle();

    EXPECT_EQ (framesWithSequence (record, 20).size(), 5u);
    EXPECT_TRUE (framesWithSequence (record, 21).empty());
    EXPECT_TRUE (framesWithSequence (record, 22).empty());
}

TEST_F (SerialTransportTest, AReplyStopsTheResends)
{
    openOnPeer();
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 30, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (1));
    ASSERT_TRUE (waitUntilReadyToSend()) << "the reply frees the send slot";
    const auto record = settle();

    // Whatever the machine's load, nothing of packet 30 was written after its reply arrived.
    const auto frames = framesWithSequence (record, 30);
    const auto replies = record.of ("reply", [] (const auto& e) { return (int) e["seq"] == 30; });
    ASSERT_FALSE (frames.empty());
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_LE (frames.back().time, (double) replies.back()["t"]);
    EXPECT_EQ (recorder.count (S::timeout), 0);
}

TEST_F (SerialTransportTest, WithoutAReplyFiveIdenticalFramesAbout300MsApartThenTimeout)
{
    openOnPeer ({ "--silent" });

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 42, true, 1);
    ASSERT_TRUE (recorder.waitForStatus (S::timeout)) << describe();
    EXPECT_TRUE (transport.isReadyToSend()) << "the timed-out packet is forgotten";

    const auto frames = framesWithSequence (settle(), 42);
    ASSERT_EQ (frames.size(), 5u);

    for (size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ (frames[i].raw, frames[0].raw) << "frame " << i;

        // The peer stamps a frame when it reads it: on a loaded machine one read late shortens
        // the next gap, so each gap is only held to no resend at once and none far too late.
        if (i > 0)
        {
            const auto gapMs = (frames[i].time - frames[i - 1].time) * 1000.0;
            EXPECT_GE (gapMs, 50.0) << "frame " << i;
            EXPECT_LE (gapMs, 1500.0) << "frame " << i;
        }
    }

    // About 300 ms apart: the mean of the four gaps, which a late read moves by a quarter at most.
    const auto meanGapMs = (frames.back().time - frames.front().time) * 1000.0 / 4.0;
    EXPECT_GE (meanGapMs, 250.0);
    EXPECT_LE (meanGapMs, 1000.0);

    const auto timeouts = recorder.getStatuses();
    const auto timeout = std::find_if (timeouts.begin(), timeouts.end(), [] (const auto& s) { return s.status == S::timeout; });
    EXPECT_EQ (timeout->value, 42);
    EXPECT_EQ (recorder.count (S::timeout), 1);
    EXPECT_EQ (transport.getStatus(), S::openingSuccess) << "a timeout leaves the status as it is";
}

TEST_F (SerialTransportTest, APacketThatExpectsNoReplyIsWrittenOnce)
{
    openOnPeer ({ "--silent" });

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 50, false, 1);
    ASSERT_TRUE (waitUntilReadyToSend());

    // Another silent exchange lasts past every resend the first could have had.
    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 51, true, 1);
    ASSERT_TRUE (recorder.waitForStatus (S::timeout));
    EXPECT_EQ (recorder.getStatuses().back().value, 51);

    EXPECT_EQ (framesWithSequence (settle(), 50).size(), 1u);
}

TEST_F (SerialTransportTest, MisbehavingRepliesAreResentUntilAGoodOneArrives)
{
    struct Case { const char* name; const char* command; size_t minFrames; };
    const Case cases[] {
        { "two replies dropped",          "drop 2",           3 },
        { "a corrupted CRC byte",         "corrupt -1 1",     2 },
        { "a corrupted payload byte",     "corrupt 5 1",      2 },
        { "an older sequence number",     "seq-offset -1 1",  2 },
        { "a newer sequence number",      "seq-offset 1 1",   2 },
    };

    openOnPeer();
    acknowledgeReplies();
    std::uint8_t sequence = 60;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (waitUntilReadyToSend());
        ASSERT_TRUE (session->peer.command (c.command));

        const auto before = recorder.getPackets().size();
        transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), sequence, true, 1);

        // The transport frees its slot only for the reply with the packet's own number.
        ASSERT_TRUE (waitUntilReadyToSend());
        const auto packets = recorder.getPackets();
        ASSERT_GT (packets.size(), before);
        EXPECT_EQ (packets.back().sequence, sequence);
        EXPECT_GE (framesWithSequence (settle(), sequence).size(), c.minFrames);
        EXPECT_EQ (recorder.count (S::timeout), 0);
        ++sequence;
    }
}

TEST_F (SerialTransportTest, ADelayedReplyStillArrives)
{
    openOnPeer ({ "--delay-ms", "400" });
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 70, true, 1);
    ASSERT_TRUE (waitUntilReadyToSend());

    EXPECT_EQ (recorder.getPackets().front().sequence, 70);
    EXPECT_GE (framesWithSequence (settle(), 70).size(), 2u) << "the 300 ms resend came before the late reply";
    EXPECT_EQ (recorder.count (S::timeout), 0);
}

TEST_F (SerialTransportTest, SequenceNumbersRunFrom0To254ThenWrapTo0)
{
    openOnPeer();
    acknowledgeReplies();

    std::vector<int> used;
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_TRUE (waitUntilReadyToSend()) << "packet " << i;
        used.push_back (transport.sendNext (tempoSet.data(), (std::uint16_t) tempoSet.size(), true, 1));
        ASSERT_TRUE (recorder.waitForPackets ((size_t) i + 1)) << "packet " << i;
    }

    std::vector<int> expected;
    for (int i = 0; i < 255; ++i)
        expected.push_back (i);
    expected.push_back (0);

    EXPECT_EQ (used, expected);

    std::vector<int> seen;
    for (const auto& frame : settle().requests())
        seen.push_back (frame.sequence);
    ASSERT_EQ (seen.back(), barrierSequence);
    seen.pop_back();
    EXPECT_EQ (seen, expected) << "on the wire (resends folded)";
}

TEST_F (SerialTransportTest, SendingWhileClosedChangesNothing)
{
    startPeer();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 1, true, 1);
    EXPECT_TRUE (transport.isReadyToSend());

    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess));
    EXPECT_TRUE (framesWithSequence (settle(), 1).empty());
}

TEST_F (SerialTransportTest, ResponsesForOtherNumbersOrNothingPendingOnlyLog)
{
    openOnPeer ({ "--silent" });
    test::ScopedLogCapture log;

    transport.setResponseReceived (5);       // nothing pending
    EXPECT_TRUE (transport.isReadyToSend());

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 80, true, 1);
    transport.setResponseReceived (81);      // another number: the packet stays outstanding
    EXPECT_FALSE (transport.isReadyToSend());

    transport.setResponseReceived (80);
    ASSERT_TRUE (waitUntilReadyToSend());
    transport.cancelPendingRequest();        // does nothing on this transport
    EXPECT_EQ (recorder.count (S::timeout), 0);

    EXPECT_TRUE (log.contains ("(VeltCommSerial(")) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("ERROR - setResponseReceived for sequence number:5, but the outboundPacketEntry has already been reset"));
    EXPECT_TRUE (log.contains ("ERROR - setResponseReceived sequence numbers don't match: expected: 80 , received:81"));
}

//==================================================================================================
TEST_F (SerialTransportTest, UnpluggingGivesExactlyOneClosingSequence)
{
    openOnPeer();
    acknowledgeReplies();

    // A packet in flight, so that the writer has something to notice the loss with too.
    ASSERT_TRUE (session->peer.command ("silent"));
    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 90, true, 1);

    test::ScopedLogCapture log;
    session->peer.unplug();

    // The port's path goes with the device: left to a freed pseudo-terminal, it would lead to the
    // next one given that number, another test's.
    const juce::File port (session->peer.getPortPath());
    EXPECT_FALSE (port.exists() || port.isSymbolicLink());

    ASSERT_TRUE (recorder.waitForStatus (S::closingSuccess)) << describe();

    // Nor did anything make it again while the port closed.
    EXPECT_FALSE (port.exists() || port.isSymbolicLink());

    // The loss is logged once, however many of the reader and the writer noticed it.
    int portErrorLines = 0;
    for (const auto& line : log.lines())
        if (line.contains ("port error (VeltCommSerialPort"))
            ++portErrorLines;
    EXPECT_EQ (portErrorLines, 1) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (transport.isOpen());
    EXPECT_TRUE (transport.isReadyToSend()) << "the closed transport forgot its packet";

    // The reader and writer are stopped once closingSuccess is reported: nothing can close again.
    EXPECT_EQ (recorder.getStatusCodes(),
               (std::vector<S> { S::openingStart, S::opening, S::openingSuccess, S::closingStart, S::closing, S::closingSuccess }));
}

//==================================================================================================
TEST_F (SerialTransportTest, EndingTheTransportWaitsForTheReaderToLeaveItsCallback)
{
    // The reader hands each packet over on its own thread; the callback may take longer than any
    // bound a stop could choose (here 6 s, past the 5 s the link waits for a thread). Ending the
    // transport then waits for the callback to return, never kills the thread inside it, and
    // destroys nothing it still uses: whether the port was open or already asked to close.
    struct Case { const char* name; bool closeFirst; };
    const Case cases[] { { "destroyed while open", false }, { "destroyed while it closes", true } };
    constexpr int callbackMs = 6000;

    ASSERT_NO_FATAL_FAILURE (startPeer());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportRecorder slowRecorder;
        auto slow = std::make_unique<VeltCommSerial>();
        slow->setStatusCallback (slowRecorder.statusCallback());
        slow->setPacketCallback (slowRecorder.packetCallback());
        slow->setPortName (session->peer.getPortPath());

        std::atomic<bool> inCallback { false }, callbackEnded { false };
        // The first reply alone is slow: its resends' replies follow it in the same read.
        slowRecorder.setOnPacket ([&] (const Bytes&, std::uint8_t)
        {
            if (inCallback.exchange (true))
                return;

            juce::Thread::sleep (callbackMs);
            callbackEnded = true;
        });

        slow->open();
        ASSERT_TRUE (slowRecorder.waitForStatus (S::openingSuccess)) << describe();
        slow->sendPacket (systemInfoRequest.data(), 4, 0, true, 2);
        ASSERT_TRUE (test::pumpMessagesUntil ("the reply's callback", [&] { return inCallback.load(); })) << "the reply reached the callback";

        if (c.closeFirst)
        {
            slow->close();
            ASSERT_TRUE (slowRecorder.waitForStatus (S::closing)) << "the transport thread is in its close";
        }

        slow.reset();
        EXPECT_TRUE (callbackEnded) << "the transport ended while its reader was still inside the callback";
    }
}
