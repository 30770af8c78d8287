/*
 * Drives VeltCommMidi against a fake MIDI system and checks which ports it takes, what it sends
 * and resends, and what it reports. The fixture joins a transport, a MidiIo hub and a recorder of
 * statuses and packets over one shared fake. Reaching openState, noticing a lost device and
 * finishing a close happen in a scan, which the cases run by hand with scanNow(); retries run on
 * real time and need the message loop pumped. Hub and transport want the same ports: open() makes
 * the hub let go, and the scan that completes a close hands them back.
 */
#include "harness/FakeMidiSystem.h"
#include "harness/TransportRecorder.h"
#include "support/TestHelpers.h"

#include "comm/VeltCommMidi.h"
#include "comm/VeltCommPacket.h"
#include "comm/VeltCommSysEx.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using S = VeltCommStatus;

namespace
{
    const Bytes tempoSet { 0x03, 0x07, 0x00, 0x07, 0x2E, 0xE0 };

    // Builds the frame and its System Exclusive wrapper with the same variant. It serves both
    // ways: as the bytes the transport is expected to send and as the reply a device would
    // deliver.
    juce::MidiMessage sysExOfFrame (const Bytes& payload, std::uint8_t sequence, int variant)
    {
        VeltCommPacket packet;
        packet.build (sequence, payload.data(), (std::uint16_t) payload.size(), variant);
        const auto message = VeltCommSysEx::makeMessage (packet.getData(), packet.getTotalLength(), variant);
        return juce::MidiMessage (message.data(), (int) message.size());
    }

    // Keeps a copy of what the hub passes on, so a case can tell which message got through and not
    // only that one did.
    struct HubListener : MidiIo::MidiListenerType
    {
        void handleIncomingMidi (const juce::MidiMessage& message) override  { heard.push_back (message); }
        std::vector<juce::MidiMessage> heard;
    };

    // Member order matters: the transport is built last, from the system and the hub, and so is
    // destroyed first, while the hub and the recorder it was given still exist.
    class MidiTransportTest : public testing::Test
    {
    protected:
        MidiTransportTest()
        {
            // The tree has to exist before initialise(), which is handed it on the next line.
            linkState.createNewTree();
            transport.initialise (linkState.getTree(), recorder.packetCallback(), recorder.statusCallback());
            // Short enough that a full run of six sends and the time-out takes about 6 x 20 = 120
            // ms. The fixed waits in the cases below are chosen against this value.
            transport.setRetryIntervalMs (20);
        }

        /** Plugs the device, opens and scans once; the transport is then open. */
        void openWithDevice (const juce::String& name = "Veltrano Kiru 2")
        {
            // The suffix "k" yields the port identifiers "in-k" and "out-k" that the cases look
            // up.
            system->plugDevice (name, "k");
            transport.open();
            transport.scanNow();
            // A failed ASSERT here returns from this helper only; the calling test carries on.
            ASSERT_EQ (transport.getMidiState(), VeltCommMidi::openState);
        }

        std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
        MidiIo hub { system };
        CommProperties linkState;
        TransportRecorder recorder;
        VeltCommMidi transport { system, &hub };
    };
}

// The match is case-sensitive. A port suffix such as "MIDI 1" is accepted, while the Drum, Bass
// and Chord ports are refused, and a "USB " prefix passes only when the caller allows it.
TEST (VeltCommMidiNames, KnownDevices)
{
    struct Case { const char* name; bool allowUsb; bool known; };
    const Case cases[] {
        { "Veltrano Kiru 2",             false, true  },
        { "Veltrano Kiru 2 MIDI 1",      false, true  },
        { "Veltrano Kiru",               false, true  },
        { "Veltrano Kiru 2 Drum",        false, false },
        { "Veltrano Kiru 2 Bass",        false, false },
        { "Veltrano Kiru 2 Chord",       false, false },
        { "USB Veltrano Kiru 2",         false, false },
        { "USB Veltrano Kiru 2",         true,  true  },
        { "USB Veltrano Kiru 2 Drum",    true,  false },
        { "veltrano kiru 2",             false, false },
        { "VELTRANO KIRU 2",             true,  false },
        { "Midi Through Port-0",         true,  false },
        { "",                            true,  false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VeltCommMidi::isKnownDevice (c.name, c.allowUsb), c.known) << c.name << " usb " << c.allowUsb;
}

TEST_F (MidiTransportTest, OpensOnceBothAnInputAndAnOutputAreKnown)
{
    system->plugInput ("Veltrano Kiru 2", "in-k");
    // The hub takes the input first, so that the transport's open() has something to make it
    // release.
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", {});
    ASSERT_TRUE (system->isOpen ("in-k"));

    transport.open();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openingState);
    // isOpen() is already true while the transport is still looking for its ports; isReadyToSend()
    // is the one that waits for openState.
    EXPECT_TRUE (transport.isOpen());
    EXPECT_FALSE (hub.isScanning()) << "the hub gave up its ports";
    EXPECT_FALSE (system->isOpen ("in-k"));

    transport.scanNow();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openingState) << "no output yet";
    EXPECT_FALSE (transport.isReadyToSend());

    system->plugOutput ("Veltrano Kiru 2", "out-k");
    transport.scanNow();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openState);
    EXPECT_TRUE (transport.isReadyToSend());
    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingSuccess }));
    // The name of the port found is written to the shared link state, not just kept in the
    // transport.
    EXPECT_EQ (linkState.getMidiPortNameId(), "Veltrano Kiru 2");
    EXPECT_TRUE (system->isOpen ("in-k"));
    EXPECT_TRUE (system->isOpen ("out-k"));

    transport.open();   // already open: nothing
    EXPECT_EQ (recorder.getStatuses().size(), 1u);
}

// Success depends on the ports being present and known, not on their opening: "out-k" refuses, yet
// openingSuccess is reported once. The second scan shows that the refused port is not tried again.
TEST_F (MidiTransportTest, PortsThatFailToOpenStillCountAsKnown)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    system->failToOpen ("out-k");
    transport.open();
    transport.scanNow();
    transport.scanNow();

    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingSuccess }));
    EXPECT_EQ (system->timesOpened ("out-k"), 1) << "not retried while it stays plugged in";
}

TEST_F (MidiTransportTest, AUsbDevicePushesOutTheOthers)
{
    struct Case { const char* name; std::vector<const char*> outputs; bool allowUsb; std::vector<const char*> opened; };
    // With several USB outputs the MIDIOUT one is dropped, but when it is the only output it is
    // kept. The opened names must be listed in the order of the outputs, since the arrays are
    // compared in order.
    const Case cases[] {
        { "USB wins",            { "Veltrano Kiru 2", "USB Veltrano Kiru 2" },         true,  { "USB Veltrano Kiru 2" } },
        { "but never MIDIOUT",   { "USB Veltrano Kiru 2 MIDIOUT", "USB Veltrano Kiru 2" }, true, { "USB Veltrano Kiru 2" } },
        { "USB not allowed",     { "Veltrano Kiru 2", "USB Veltrano Kiru 2" },         false, { "Veltrano Kiru 2" } },
        { "a single USB device", { "USB Veltrano Kiru 2 MIDIOUT" },                    true,  { "USB Veltrano Kiru 2 MIDIOUT" } },
        { "no USB: all kept",    { "Veltrano Kiru 2", "Veltrano Kiru 2 B" },           false, { "Veltrano Kiru 2", "Veltrano Kiru 2 B" } },
    };

    for (const auto& c : cases)
    {
        auto fake = std::make_shared<FakeMidiSystem>();
        CommProperties state;
        state.createNewTree();
        state.setAllowUsbMidi4All (c.allowUsb);
        // Without a hub: the transport must also work when there is nobody to take ports from.
        VeltCommMidi midi (fake, nullptr);
        midi.initialise (state.getTree(), [] (const std::uint8_t*, std::uint16_t, std::uint8_t) {}, {});

        // Outputs get the identifiers out0, out1 and so on. The counter restarts below so that the
        // same walk maps identifiers back to names: in "USB wins" only out1 is open, which gives
        // "USB Veltrano Kiru 2".
        int index = 0;
        for (const auto* output : c.outputs)
            fake->plugOutput (output, "out" + juce::String (index++));

        midi.open();
        midi.scanNow();

        juce::StringArray opened;
        index = 0;
        for (const auto* output : c.outputs)
            if (fake->isOpen ("out" + juce::String (index++)))
                opened.add (output);

        juce::StringArray expected;
        for (const auto* name : c.opened)
            expected.add (name);
        EXPECT_EQ (opened, expected) << c.name;
    }
}

TEST_F (MidiTransportTest, PacketsTravelAsSysExAndRepliesComeBackThroughTheParser)
{
    openWithDevice();

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 5, true, 2);
    const auto sent = system->sentTo ("out-k");
    ASSERT_EQ (sent.size(), 1u);
    const auto expected = sysExOfFrame (tempoSet, 5, 2);
    // Must be an ASSERT: the memcmp below reads this many bytes from both messages.
    ASSERT_EQ (sent[0].getRawDataSize(), expected.getRawDataSize());
    EXPECT_EQ (std::memcmp (sent[0].getRawData(), expected.getRawData(), (size_t) expected.getRawDataSize()), 0);
    EXPECT_EQ (sent[0].getSysExData()[0], 0x00) << "the variant 2 marker";

    // The device answers in either variant; the reply stops the retry.
    ASSERT_TRUE (system->deliver ("in-k", sysExOfFrame ({ 0x01, 0x00, 0x00 }, 5, 1)));
    ASSERT_EQ (recorder.getPackets().size(), 1u);
    EXPECT_EQ (recorder.getPackets()[0].payload, (Bytes { 0x01, 0x00, 0x00 }));
    EXPECT_EQ (recorder.getPackets()[0].sequence, 5);

    // Ten retry intervals, more than a whole run of resends would need.
    test::pumpMessages (200);
    EXPECT_EQ (system->sentTo ("out-k").size(), 1u) << "no retry after the reply";
    EXPECT_EQ (recorder.count (S::timeout), 0);
}

// Six sends are the first one plus the five retries #0 to #4; the sixth expiry sends nothing and
// reports the time-out. The serial transport differs, writing five frames.
TEST_F (MidiTransportTest, WithoutAReplyTheMessageGoesOutSixTimesThenTimeout)
{
    openWithDevice();
    test::ScopedLogCapture log;

    transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 9, true, 1);
    ASSERT_TRUE (test::pumpMessagesUntil ("the transport's resends and time-out", [&] { return recorder.count (S::timeout) > 0; }));

    // Keeps the text after the arrow, so order and numbering of the retries are compared, not just
    // their count.
    juce::StringArray retries;
    for (const auto& line : log.lines())
        if (line.contains ("(MidiComm) -> auto retry timeout #") || line.contains ("(MidiComm) -> !!! Timed out !!!"))
            retries.add (line.fromFirstOccurrenceOf ("-> ", false, false));
    EXPECT_EQ (retries, (juce::StringArray { "auto retry timeout #0", "auto retry timeout #1", "auto retry timeout #2",
                                             "auto retry timeout #3", "auto retry timeout #4", "!!! Timed out !!!" }));

    const auto sent = system->sentTo ("out-k");
    EXPECT_EQ (sent.size(), 6u);
    for (const auto& message : sent)
    {
        ASSERT_EQ (message.getRawDataSize(), sent[0].getRawDataSize());
        EXPECT_EQ (std::memcmp (message.getRawData(), sent[0].getRawData(), (size_t) sent[0].getRawDataSize()), 0) << "the same message";
    }

    // The time-out carries 0 here, not the sequence number 9 that was sent; the serial transport
    // reports the number.
    EXPECT_EQ (recorder.getStatuses().back().value, 0);
    EXPECT_TRUE (transport.isOpen()) << "a time-out leaves the transport open";
    EXPECT_EQ (transport.getRetryCount(), 0);

    test::pumpMessages (100);
    EXPECT_EQ (system->sentTo ("out-k").size(), 6u);
}

// The retry state must be cleared before the status callback runs. Cleared afterwards, it would
// wipe out the request that the callback has just sent.
TEST_F (MidiTransportTest, ARequestSentWhileTheTimeOutIsReportedKeepsItsRetries)
{
    // The engine fails a timed-out request and may send the next one before the report returns:
    // that request goes out six times and times out in its turn, rather than waiting for ever.
    VeltCommMidi link { system, &hub };
    const auto record = recorder.statusCallback();
    bool sentNext = false;
    link.initialise (linkState.getTree(), recorder.packetCallback(), [&] (VeltCommStatus status, std::uint16_t value)
    {
        record (status, value);

        // std::exchange returns the old flag, so only the first time-out sends again; without it
        // each time-out would start another request. The && keeps other statuses from using up the
        // flag.
        if (status == S::timeout && ! std::exchange (sentNext, true))
            link.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 10, true, 1);
    });
    link.setRetryIntervalMs (20);
    system->plugDevice ("Veltrano Kiru 2", "k");
    link.open();
    link.scanNow();
    ASSERT_EQ (link.getMidiState(), VeltCommMidi::openState);

    link.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 9, true, 1);
    ASSERT_TRUE (test::pumpMessagesUntil ("the transport's resends and time-outs", [&] { return recorder.count (S::timeout) >= 2; }))
        << "the request sent from the first report timed out too (" << recorder.count (S::timeout) << " time-outs)";
    EXPECT_EQ (system->sentTo ("out-k").size(), 12u) << "six sends of each request";
    EXPECT_EQ (link.getRetryCount(), 0);
    link.close();
}

// This transport does not match replies to requests when it stops resending: a message without a
// frame will do, and so does setResponseReceived (77) while number 1 is pending. The serial
// transport keeps its packet outstanding in that last case.
TEST_F (MidiTransportTest, AnySysExOrACancelStopsTheRetries)
{
    openWithDevice();

    struct Case { const char* name; std::function<void()> stop; };
    const Case cases[] {
        { "a garbled System Exclusive",  [&] { system->deliver ("in-k", juce::MidiMessage::createSysExMessage ("\x01\x02\x03", 3)); } },
        { "cancelPendingRequest",        [&] { transport.cancelPendingRequest(); } },
        { "setResponseReceived",         [&] { transport.setResponseReceived (77); } },
    };

    for (const auto& c : cases)
    {
        // The fake keeps what earlier cases sent, so each case is measured from its own start: 0,
        // 1, then 2 messages, with one more expected each time.
        const auto before = system->sentTo ("out-k").size();
        transport.sendPacket (tempoSet.data(), (std::uint16_t) tempoSet.size(), 1, true, 2);
        c.stop();
        // Longer than the roughly 120 ms of a full run, so a stop that failed would show up as
        // extra sends and a time-out.
        test::pumpMessages (150);
        EXPECT_EQ (system->sentTo ("out-k").size(), before + 1) << c.name;
    }

    EXPECT_EQ (recorder.count (S::timeout), 0);
    EXPECT_TRUE (recorder.getPackets().empty()) << "the garbled message held no frame";
}

TEST_F (MidiTransportTest, OrdinaryMidiReachesTheHubsListenersOnlyWhileOpen)
{
    // A thru output with a name the transport does not recognise, so the hub has a port of its own
    // in this case.
    system->plugOutput ("Kiru thru", "thru");
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", "Kiru thru");
    HubListener listener;
    hub.addListener (&listener);

    system->plugDevice ("Veltrano Kiru 2", "k");
    transport.open();

    // Opening: the transport holds no ports yet, and what it would get is dropped.
    transport.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    // The first note is 60 and the later one 62, so the check below also proves that the dropped
    // note was not merely held back and delivered late.
    EXPECT_TRUE (listener.heard.empty());

    transport.scanNow();
    ASSERT_TRUE (system->deliver ("in-k", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90)));
    ASSERT_EQ (listener.heard.size(), 1u);
    EXPECT_EQ (listener.heard[0].getNoteNumber(), 62);
    EXPECT_TRUE (recorder.getPackets().empty());

    // The listener is a local and the hub belongs to the fixture, so it has to be removed before
    // it goes out of scope.
    hub.removeListener (&listener);
}

// Losing the device reports closingSuccess but ends in openingState, not closedState: nobody
// called close(), so the transport goes on looking and keeps the hub off the ports.
TEST_F (MidiTransportTest, UnpluggingClosesAndScansOnUntilTheDeviceIsBack)
{
    openWithDevice();
    system->unplug ("k");
    transport.scanNow();

    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingSuccess, S::closingSuccess }));
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openingState);
    EXPECT_FALSE (transport.isReadyToSend());
    EXPECT_FALSE (hub.isScanning()) << "still scanning for the device, the transport keeps the ports";

    system->plugDevice ("Veltrano Kiru 2", "k");
    transport.scanNow();
    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingSuccess, S::closingSuccess, S::openingSuccess }));
    EXPECT_TRUE (system->isOpen ("in-k"));
}

// close() only moves to closingState. The next scan reports closingSuccess and releases the ports,
// after which the hub opens the ones it was asked for at the start.
TEST_F (MidiTransportTest, ClosingGivesThePortsBackToTheHub)
{
    // Asked for before the device is plugged in; the hub remembers the names and picks up "in-k"
    // once the transport is closed.
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", {});
    openWithDevice();
    EXPECT_FALSE (hub.isScanning());

    transport.close();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::closingState);
    transport.scanNow();

    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::closedState);
    EXPECT_EQ (recorder.getStatusCodes(), (std::vector<S> { S::openingSuccess, S::closingSuccess }));
    EXPECT_TRUE (hub.isScanning());
    EXPECT_TRUE (system->isOpen ("in-k")) << "now the hub's";
    EXPECT_EQ (hub.getInputId(), "in-k");

    transport.close();   // closed: nothing
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::closedState);
    EXPECT_EQ (recorder.getStatuses().size(), 2u);
}

// An open() that arrives before the closing scan cancels the close, so closingSuccess is never
// reported and one scan is enough to be open again.
TEST_F (MidiTransportTest, OpenWhileClosingTurnsBackToOpening)
{
    openWithDevice();
    transport.close();
    transport.open();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openingState);

    transport.scanNow();
    EXPECT_EQ (transport.getMidiState(), VeltCommMidi::openState);
    EXPECT_EQ (recorder.count (S::closingSuccess), 0);
}
