// The serial transport against the independent device peer over a socat pseudo-terminal pair.
// Waits are event-based with generous deadlines; timing is checked only where the behaviour is
// timing (the resend spacing), with a wide tolerance.

#include "harness/DevicePeerProcess.h"
#include "support/TestHelpers.h"
#include "harness/TransportRecorder.h"

#include "comm/VeltCommSerial.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using S = VeltCommStatus;

namespace
{
    const Bytes systemInfoRequest { 0x02, 0x01, 0x00, 0x01 };
    const Bytes tempoSet { 0x03, 0x07, 0x00, 0x07, 0x2E, 0xE0 };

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
            ASSERT_TRUE (peer.start (folder.get(), peerOptions)) << "the device peer did not start";
            transport.setPortName (peer.getPortPath());
            transport.open();
            ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess)) << "statuses: " << describe();
            ASSERT_TRUE (transport.isOpen());
        }

        /** Acknowledges every reply as the engine would, from the transport's reader thread. */
        void acknowledgeReplies()
        {
            recorder.setOnPacket ([this] (const Bytes&, std::uint8_t sequence) { transport.setResponseReceived (sequence); });
        }

        bool waitUntilReadyToSend (int timeoutMs = 10000)
        {
            return test::pumpMessagesUntil ([this] { return transport.isReadyToSend(); }, timeoutMs);
        }

        /** Sends a packet that expects no reply and waits until the peer has it: since the link
            keeps order, every frame written before it has then reached the peer too. */
        void flushThroughPeer (std::uint8_t sequence)
        {
            ASSERT_TRUE (waitUntilReadyToSend());
            transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), sequence, false, 1);
            ASSERT_TRUE (peer.waitForEvents ("frame", 1, 10000, [=] (const auto& e) { return peerEvent::sequence (e) == sequence; }));
        }

        /** The transport's statuses and the peer's events, for failure messages. */
        std::string describe() const
        {
            juce::StringArray lines;
            for (const auto& s : recorder.getStatuses())
                lines.add (veltCommStatusName (s.status) + "/" + juce::String (s.value));
            for (const auto& e : peer.getEvents())
                lines.add (juce::JSON::toString (e, true));
            return lines.joinIntoString ("\n").toStdString();
        }

        test::ScopedTestFolder folder;
        DevicePeerProcess peer;
        TransportRecorder recorder;
        VeltCommSerial transport;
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
    ASSERT_TRUE (peer.start (folder.get()));
    transport.setPortName (peer.getPortPath());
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
    ASSERT_TRUE (peer.waitForEvents ("frame", 2, 10000));
    EXPECT_EQ (peer.getEvents ("frame")[0]["variant"], juce::var (2));
    EXPECT_EQ (peer.getEvents ("frame")[1]["variant"], juce::var (1));
}

TEST_F (SerialTransportTest, AcknowledgesWithTheChosenErrorCode)
{
    openOnPeer ({ "--ack-error", "14" });
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 9, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (1));
    EXPECT_EQ (recorder.getPackets()[0].payload, (Bytes { 0x01, 0x00, 0x0E }));

    ASSERT_TRUE (peer.command ("ack-error-for 7 7 513"));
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
    flushThroughPeer (23);

    EXPECT_EQ (peer.framesWithSequence (20).size(), 5u);
    EXPECT_TRUE (peer.framesWithSequence (21).empty());
    EXPECT_TRUE (peer.framesWithSequence (22).empty());
}

TEST_F (SerialTransportTest, AReplyStopsTheResends)
{
    openOnPeer();
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 30, true, 1);
    ASSERT_TRUE (recorder.waitForPackets (1));
    ASSERT_TRUE (waitUntilReadyToSend()) << "the reply frees the send slot";
    flushThroughPeer (31);

    // Whatever the machine's load, nothing of packet 30 was written after its reply arrived.
    ASSERT_TRUE (peer.waitForEvents ("reply", 1, 10000, [] (const auto& e) { return peerEvent::sequence (e) == 30; }));
    const auto frames = peer.framesWithSequence (30);
    const auto replies = peer.getEvents ("reply");
    ASSERT_FALSE (frames.empty());
    ASSERT_FALSE (replies.empty());
    EXPECT_LE (peerEvent::time (frames.back()), peerEvent::time (replies.back()));
    EXPECT_EQ (recorder.count (S::timeout), 0);
}

TEST_F (SerialTransportTest, WithoutAReplyFiveIdenticalFramesAbout300MsApartThenTimeout)
{
    openOnPeer ({ "--silent" });

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 42, true, 1);
    ASSERT_TRUE (recorder.waitForStatus (S::timeout, 1, 20000)) << describe();
    EXPECT_TRUE (transport.isReadyToSend()) << "the timed-out packet is forgotten";
    flushThroughPeer (43);

    const auto frames = peer.framesWithSequence (42);
    ASSERT_EQ (frames.size(), 5u);

    for (size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ (peerEvent::raw (frames[i]), peerEvent::raw (frames[0])) << "frame " << i;

        // The peer stamps a frame when it reads it: on a loaded machine one read late shortens
        // the next gap, so each gap is only held to no resend at once and none far too late.
        if (i > 0)
        {
            const auto gapMs = (peerEvent::time (frames[i]) - peerEvent::time (frames[i - 1])) * 1000.0;
            EXPECT_GE (gapMs, 50.0) << "frame " << i;
            EXPECT_LE (gapMs, 1500.0) << "frame " << i;
        }
    }

    // About 300 ms apart: the mean of the four gaps, which a late read moves by a quarter at most.
    const auto meanGapMs = (peerEvent::time (frames.back()) - peerEvent::time (frames.front())) * 1000.0 / 4.0;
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
    ASSERT_TRUE (peer.waitForEvents ("frame", 1, 10000));

    // Another silent exchange lasts past every resend the first could have had.
    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 51, true, 1);
    ASSERT_TRUE (recorder.waitForStatus (S::timeout, 1, 20000));

    EXPECT_EQ (peer.framesWithSequence (50).size(), 1u);
    EXPECT_EQ (recorder.getStatuses().back().value, 51);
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
        ASSERT_TRUE (peer.command (c.command));

        const auto before = recorder.getPackets().size();
        transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), sequence, true, 1);

        // The transport frees its slot only for the reply with the packet's own number.
        ASSERT_TRUE (waitUntilReadyToSend (20000));
        const auto packets = recorder.getPackets();
        ASSERT_GT (packets.size(), before);
        EXPECT_EQ (packets.back().sequence, sequence);
        EXPECT_TRUE (peer.waitForEvents ("frame", c.minFrames, 10000, [=] (const auto& e) { return peerEvent::sequence (e) == sequence; }));
        EXPECT_EQ (recorder.count (S::timeout), 0);
        ++sequence;
    }
}

TEST_F (SerialTransportTest, ADelayedReplyStillArrives)
{
    openOnPeer ({ "--delay-ms", "400" });
    acknowledgeReplies();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 70, true, 1);
    ASSERT_TRUE (waitUntilReadyToSend (20000));

    EXPECT_EQ (recorder.getPackets().front().sequence, 70);
    EXPECT_TRUE (peer.waitForEvents ("frame", 2, 10000)) << "the 300 ms resend came before the late reply";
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

    // The peer's report of the last frame may trail the reply the transport already has.
    ASSERT_TRUE (peer.waitForEvents ("frame", 2, 10000, [] (const auto& e) { return peerEvent::sequence (e) == 0; }));
    std::vector<int> seen;
    for (const auto& frame : peer.getEvents ("frame"))
        if (seen.empty() || seen.back() != peerEvent::sequence (frame))
            seen.push_back (peerEvent::sequence (frame));
    EXPECT_EQ (seen, expected) << "on the wire (resends folded)";
}

TEST_F (SerialTransportTest, SendingWhileClosedChangesNothing)
{
    ASSERT_TRUE (peer.start (folder.get()));
    transport.setPortName (peer.getPortPath());

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 1, true, 1);
    EXPECT_TRUE (transport.isReadyToSend());

    transport.open();
    ASSERT_TRUE (recorder.waitForStatus (S::openingSuccess));
    flushThroughPeer (2);
    EXPECT_TRUE (peer.framesWithSequence (1).empty());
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
    ASSERT_TRUE (peer.command ("silent"));
    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 90, true, 1);
    ASSERT_TRUE (peer.waitForEvents ("frame", 1, 10000));

    test::ScopedLogCapture log;
    peer.killSocat();

    // The port's path goes with the device: left to a dead pseudo-terminal, it would lead to the
    // next one given that number, another test's.
    EXPECT_FALSE (juce::File (peer.getPortPath()).isSymbolicLink());

    ASSERT_TRUE (recorder.waitForStatus (S::closingSuccess, 1, 20000)) << describe();

    // Nor did anything make it again while the port closed.
    const juce::File port (peer.getPortPath());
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

    ASSERT_TRUE (peer.start (folder.get())) << "the device peer did not start";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportRecorder slowRecorder;
        auto slow = std::make_unique<VeltCommSerial>();
        slow->setStatusCallback (slowRecorder.statusCallback());
        slow->setPacketCallback (slowRecorder.packetCallback());
        slow->setPortName (peer.getPortPath());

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
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return inCallback.load(); }, 10000)) << "the reply reached the callback";

        if (c.closeFirst)
        {
            slow->close();
            ASSERT_TRUE (slowRecorder.waitForStatus (S::closing)) << "the transport thread is in its close";
        }

        slow.reset();
        EXPECT_TRUE (callbackEnded) << "the transport ended while its reader was still inside the callback";
    }
}
