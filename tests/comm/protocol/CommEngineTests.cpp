// The protocol engine in the process, on a scripted transport that stands in for the serial
// port (and on the scripted MIDI system for the MIDI link): the request and acknowledgement
// rules, SystemInfo acceptance, time-outs, the stall watchdog, write batches, the exact layout of
// bulk pieces and chunk requests, the DFU check, and the faults mended in the engine. The same
// behaviour over a real pseudo-terminal against the Python device peer is in CommEndToEndTests.
//
// Waits pump the message loop (the link state is written there) with generous deadlines.

#include "harness/BulkRecords.h"
#include "harness/DetectionRecorder.h"
#include "harness/FakeMidiDevice.h"
#include "harness/MiniDevice.h"
#include "harness/ScriptedTransport.h"
#include "harness/TestCommandLayer.h"
#include "support/TestHelpers.h"

#include "comm/KiruProtocolNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using Bytes = std::vector<std::uint8_t>;
using State = DeviceDetectionState;

namespace
{
    // Command 2 (GET), group 1, then the 16-bit id 1 with its high byte first. connect() and the
    // detection tests compare the engine's packet with this whole array, so one extra or missing
    // byte counts as another request.
    const Bytes systemInfoRequest { 2, 1, 0, 1 };

    // The first four bytes echo the request. The next three are the firmware version, shown by the
    // link as "1.2.3", and the last two are the largest packet size with its high byte first: 512
    // goes out as 2, 0. That makes five bytes after the header. withExtra is a flag of its own so
    // that an extra byte of 0 can be asked for too.
    Bytes systemInfoReply (int largestPacket, std::uint8_t extra = 0, bool withExtra = false)
    {
        Bytes reply { 2, 1, 0, 1, 1, 2, 3, (std::uint8_t) (largestPacket >> 8), (std::uint8_t) (largestPacket & 0xFF) };
        if (withExtra)
            reply.push_back (extra);
        return reply;
    }

    bool startsWith (const Bytes& bytes, const Bytes& prefix)
    {
        // The size is tested first because std::equal walks the whole prefix and would read past
        // the end of a shorter packet.
        return bytes.size() >= prefix.size() && std::equal (prefix.begin(), prefix.end(), bytes.begin());
    }

    class EngineTest : public testing::Test
    {
    protected:
        EngineTest()
        {
            // The properties are put into the tree before an engine exists, so a test can change
            // them ahead of start(), as the MIDI test does with the communication type.
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);
        }

        // Builds and starts the engine but leaves it disabled, so no port is opened until
        // setEnabled (true). It may be called again within one test after engine.reset(); it then
        // replaces `transport` as well.
        void start (std::vector<TestCommandLayer::Poll> high = {}, std::vector<TestCommandLayer::Poll> low = {},
                    bool askForSerialNumber = false)
        {
            CommOptions options;
            auto scripted = std::make_unique<ScriptedTransport>();
            // The raw pointer is taken before the unique_ptr is moved away. It is good only as
            // long as the new owner keeps the transport, so after engine.reset() it must not be
            // used until start() has set it again.
            transport = scripted.get();
            options.serialTransport = std::move (scripted);
            // Returns a copy made under the mutex, because a test may change the list while the
            // engine's thread asks for it.
            options.listSerialPorts = [this] { std::lock_guard<std::mutex> l (mutex); return ports; };
            options.midiSystem = midiSystem;
            options.useMidiHub = false;
            options.findVolumeByLabel = [this] (const juce::String& label)
            {
                // The hook runs before the mutex is taken because the hook may lock it itself, as
                // the "drive goes" case does to erase a volume. std::mutex is not recursive, so
                // calling it under the lock would hang.
                if (onVolumeLook)
                    onVolumeLook (label);

                std::lock_guard<std::mutex> l (mutex);
                // count() comes first because operator[] on a map would insert an empty entry for
                // an unknown label. An unknown label gives an empty string.
                return volumes.count (label) > 0 ? volumes[label] : juce::String();
            };
            options.copyRecoveryImage = [this] (const juce::String& label, const RecoveryImage& image)
            {
                // Touches no file: it notes "label:file name" for the test to compare and answers
                // with whatever copyResult holds at that moment.
                std::lock_guard<std::mutex> l (mutex);
                copies.push_back (label + ":" + image.fileName);
                return copyResult;
            };
            options.cleanUpTempUpdateFolder = [this] { ++cleanUps; };
            // The watchdog's time comes from clockMs, which stands still until a test adds to it.
            // Five seconds of silence therefore take no real time, and a slow machine cannot cause
            // a stall by itself.
            options.stallClock = [this] { return clockMs.load(); };

            engine = std::make_unique<TestCommandLayer> (std::move (options), std::move (high), std::move (low), askForSerialNumber);
            // Installed before the engine starts, so that the recorded walk begins with the first
            // state, getList, and can be compared as a whole.
            engine->onDeviceDetectionState = recorder.callback();
            engine->start (applicationTree, runtimeTree);
            link.attachExisting (runtimeTree);
        }

        /** For the engine's threads and timers. */
        bool waitUntil (const std::function<bool()>& condition)
        {
            return test::pumpMessagesUntil ("the engine's threads and timers", condition);
        }

        /** The next packet the engine sends, after those already taken. */
        ScriptedTransport::Sent next()
        {
            // On a time-out the result is a default Sent with an empty payload, which equals no
            // expected request, so the caller's comparison fails with a clear message. `taken`
            // does not move in that case.
            if (! waitUntil ([&] { return transport->sentCount() > taken; }))
                return {};

            return transport->getSent()[taken++];
        }

        /** The GET a poll of `poll` sends. */
        static Bytes pollRequestOf (TestCommandLayer::Poll poll)
        {
            // The id is split with its high byte first, as in every GET here: looper group 7 with
            // id 7 becomes 2, 7, 0, 7.
            return { KiruProtocol::kiruCommandGet, poll.group, (std::uint8_t) (poll.id >> 8), (std::uint8_t) (poll.id & 0xFF) };
        }

        /** Has the transport answer every poll of `poll` at once, as a device would, leaving every
            other packet to the test. Switching polling off before connecting does not keep the
            polls away: each accepted SystemInfo switches it on again, and a tick before the test
            can switch it off puts a poll, never answered, ahead of the request under test. */
        void answerPollsOf (TestCommandLayer::Poll poll)
        {
            // The request is built once and captured by value, since the responder goes on running
            // after this function and its parameter are gone.
            transport->setResponder ([request = pollRequestOf (poll)] (const Bytes& payload) -> std::optional<Bytes>
            {
                // nullopt means that the responder does not answer, and the packet stays pending
                // for the test to deal with.
                if (payload != request)
                    return std::nullopt;

                // A GET reply is the request's own four bytes followed by the value, here a single
                // zero: 2, 7, 0, 7 is answered with 2, 7, 0, 7, 0.
                auto reply = payload;
                reply.push_back (0);
                return reply;
            });
        }

        /** The next packet the engine sends other than a poll of `poll`. */
        ScriptedTransport::Sent nextExceptPollsOf (TestCommandLayer::Poll poll)
        {
            for (;;)
            {
                auto sent = next();

                // The empty packet that next() returns on a time-out is not a poll either, so the
                // loop ends then instead of waiting round after round.
                if (sent.payload != pollRequestOf (poll))
                    return sent;
            }
        }

        /** Enables the link and answers its SystemInfo request; true once the link state says so. */
        bool connect (int largestPacket = 512)
        {
            engine->setEnabled (true);
            const auto request = next();

            // Anything else in first place, such as an entry queued before the connection, makes
            // this return false. A test with such an entry has to do the exchange by hand, as the
            // first engine test does.
            if (request.payload != systemInfoRequest)
                return false;

            transport->reply (systemInfoReply (largestPacket), request.sequence);
            // Two conditions, because the engine's own state changes on its thread while the link
            // status is written later from the message loop. Waiting for both lets a test read the
            // link properties straight after connect().
            return waitUntil ([&] { return engine->isConnected() && link.getConnectedStatus() == ConnectionStatus::connected; });
        }

        /** Waits until the disconnect reset has run to its end. Its first step posts "not
            connected" (and the firmware-update state's empty port name); it then empties the
            queue and clears the poll marks on the comms thread, so an event posted to that thread
            once the status is seen runs after the whole reset. */
        bool waitForDisconnectReset()
        {
            FirmwareUpdateProperties firmware;
            firmware.attachExisting (runtimeTree);

            if (! waitUntil ([&] { return link.getConnectedStatus() == ConnectionStatus::notConnected && firmware.getSerialPortName().isEmpty(); }))
                return false;

            // The flag is shared rather than a local variable because the posted event may still
            // run after the wait has given up and this function has returned.
            auto passed = std::make_shared<std::atomic<bool>> (false);
            engine->postCommsEvent ([passed] { *passed = true; });
            return waitUntil ([passed] { return passed->load(); });
        }

        /** Makes the active request one that waits for `gate` (ten seconds at most), so that what
            is queued next stays in the queue; true once it is active. */
        bool holdQueue (juce::WaitableEvent& gate)
        {
            // The action blocks at its start and sends nothing. It does not call
            // resetActiveSendEvent() either, so opening the gate does not finish the request; both
            // tests that use this close the transport before they signal. The gate is held by
            // reference and must outlive the wait.
            engine->enqueue ([&gate] (SendQueueAction a) { if (a == SendQueueAction::start) gate.wait (test::patienceMs); }, "gate", true);
            return waitUntil ([&] { return engine->isSendEventActiveNow(); });
        }

        /** How many captured log lines contain `text`. */
        int countLogLines (const juce::String& text)
        {
            int count = 0;
            // Lines are counted, not occurrences, so a line that holds the text twice adds one.
            // The tests use it to prove that an error was reported once and not once per layer.
            for (const auto& line : logs.lines())
                if (line.contains (text))
                    ++count;
            return count;
        }

        /** Queues a GET that this test answers or not. */
        void queueGet (const juce::String& name, std::uint16_t id, std::function<void()> onFailure = {})
        {
            // The packet is 2, 3, the id's high byte and its low byte: id 15 goes out as 2, 3, 0,
            // 15, and a matching reply has to begin with the same four bytes before its data.
            engine->queueGetRequest (name, KiruProtocol::kiruGroupState, id, {}, {}, std::move (onFailure));
        }

        // Failure text: the detection states seen so far and each sent packet as its sequence
        // number and hex bytes. It reads `transport`, so it needs a running start() behind it.
        std::string describe() const
        {
            std::string text = "states: " + recorder.describe() + "\nsent:";
            for (const auto& s : transport->getSent())
                text += " [" + juce::String (s.sequence).toStdString() + ": " + juce::String::toHexString (s.payload.data(), (int) s.payload.size()).toStdString() + "]";
            return text;
        }

        // Collects the log for the whole test, across engines that are rebuilt in a loop. A
        // table-driven test therefore needs a distinct text per case or has to compare counts
        // before and after.
        test::ScopedLogCapture logs;
        // Guards ports, volumes, copies and copyResult, which the callbacks made in start() use on
        // the engine's side while the test changes or reads them. The counters and the clock are
        // atomics and need no lock.
        std::mutex mutex;
        juce::StringArray ports { "port-a" };
        std::map<juce::String, juce::String> volumes;
        std::vector<juce::String> copies;
        // The answer given to the next recovery copy. Setting it to a failure stands in for a
        // volume that cannot be written.
        juce::Result copyResult = juce::Result::ok();
        std::function<void (const juce::String& label)> onVolumeLook;     // on the engine's thread, before each look
        std::atomic<int> cleanUps { 0 };
        // Starts well above zero and moves only when a test adds to it.
        std::atomic<juce::int64> clockMs { 1000000 };
        // Shared with the engine, so that a test can plug a device into the same system the engine
        // looks at.
        std::shared_ptr<FakeMidiSystem> midiSystem = std::make_shared<FakeMidiSystem>();

        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        DetectionRecorder recorder;
        CommProperties link;
        // Not owned; see start() for how long it stays usable.
        ScriptedTransport* transport = nullptr;
        // Declared after the members that start()'s callbacks use, so it is destroyed before them:
        // members go in reverse order, and the engine's threads may call those callbacks until the
        // engine is gone.
        std::unique_ptr<TestCommandLayer> engine;
        // Index of the next packet that next() will hand out. A new transport starts with an empty
        // list, so a test that rebuilds the engine and goes on using next() sets this back to 0.
        size_t taken = 0;
    };
}

//==================================================================================================
TEST (SendEventTest, DescribesItselfAndClearsAfterCompletionWhenAsked)
{
    // makeId false stands for an event whose id was lost. The third row shows that the warning
    // then takes the place of the name, even though the name is set.
    struct Case { const char* name; bool makeId; const char* expectedStart; };
    const Case cases[] {
        { "queueActiveMode", true,  "queueActiveMode (" },
        { "",                true,  "<no name> (" },
        { "queueActiveMode", false, "<warning - send event has missing ID - This should never be the case>" },
    };

    for (const auto& c : cases)
    {
        auto event = SendEvent::make ([] (SendQueueAction) {}, c.name, 0);
        // make() has given the event an id, so the missing one has to be forced by hand.
        if (! c.makeId)
            event.id = juce::Uuid::null();

        EXPECT_TRUE (event.describe().startsWith (c.expectedStart)) << event.describe();
        if (c.makeId)
        {
            // The description closes with the id in dashed form, which tells apart two events of
            // the same name in a log.
            EXPECT_TRUE (event.describe().endsWith (event.id.toDashedString() + ")"));
        }
    }

    std::vector<SendQueueAction> calls;
    // Made with 2 as its last argument, so that the frameVariant of 0 checked after the clearing
    // is a changed value and not the one it began with.
    auto event = SendEvent::make ([&] (SendQueueAction a) { calls.push_back (a); }, "x", 2);
    event.complete (SendQueueAction::done_success);
    EXPECT_TRUE (event.hasAction()) << "kept without clearAfterCompletion";

    // From here complete() also empties the event: action, id and frame variant go together. The
    // earlier completion, without this flag, left the action in place.
    event.clearAfterCompletion = true;
    event.complete (SendQueueAction::done_error);
    EXPECT_FALSE (event.hasAction());
    EXPECT_TRUE (event.id.isNull());
    EXPECT_EQ (event.frameVariant, 0);
    // Both completions reached the action, so the clearing comes after the call and not in place
    // of it.
    EXPECT_EQ (calls, (std::vector<SendQueueAction> { SendQueueAction::done_success, SendQueueAction::done_error }));
}

TEST_F (EngineTest, ConnectsOnSystemInfoAndFramesEverythingAfterItInVariantTwo)
{
    // The third argument makes the engine ask for the serial number once SystemInfo has been
    // accepted.
    start ({}, {}, true);

    // An entry queued before the link is up goes out in the link's first framing.
    engine->enqueue ([this] (SendQueueAction a)
    {
        // Sends only on the start action. The same function is called again with the outcome when
        // the request ends, and without this test it would send a second packet then.
        if (a == SendQueueAction::start)
            engine->sendCommand (KiruProtocol::kiruCommandGet, { KiruProtocol::kiruGroupState, 0, 15 }, true, true, 0);
    }, "before connection", true);

    engine->setEnabled (true);
    // The queued entry is ahead of the SystemInfo request and goes out in variant 1. It has to be
    // answered before the SystemInfo request can follow, since one packet is pending at a time.
    const auto early = next();
    EXPECT_EQ (early.variant, 1);
    transport->reply ({ 2, 3, 0, 15, 80 }, early.sequence);

    const auto request = next();
    ASSERT_EQ (request.payload, systemInfoRequest) << describe();
    // The SystemInfo request itself is already framed in variant 2, before the device has said
    // anything about itself.
    EXPECT_EQ (request.variant, 2);
    EXPECT_EQ (request.port, "port-a");
    EXPECT_EQ (engine->getDeviceDetectionState(), State::waitingForSystemInfo);

    transport->reply (systemInfoReply (512), request.sequence);
    ASSERT_TRUE (waitUntil ([&] { return link.getConnectedStatus() == ConnectionStatus::connected; })) << describe();

    EXPECT_EQ (link.getFirmwareVersion(), "1.2.3");
    // The usable block is the announced packet size less 8: 512 gives 504. The bulk and write
    // batch tests further down rely on this number.
    EXPECT_EQ (engine->getLargestBlockSize(), 504);
    EXPECT_EQ (engine->getFrameVariant(), 2);

    // Nothing is queued for it by the test: the accepted SystemInfo makes the engine send GET 1/6
    // on its own.
    const auto serialRequest = next();
    EXPECT_EQ (serialRequest.payload, (Bytes { 2, 1, 0, 6 }));
    EXPECT_EQ (serialRequest.variant, 2);

    // Without a zero byte the text runs to the end of the payload.
    transport->reply ({ 2, 1, 0, 6, 'K', '2', 'A', '0', '0', '0', '1', '2', '3', '4' }, serialRequest.sequence);
    ASSERT_TRUE (waitUntil ([&] { return link.getHardwareSerialNumber() == "K2A0001234"; }));
    EXPECT_EQ (link.getConnectedDeviceGeneration(), 2);

    FirmwareUpdateProperties firmware;
    firmware.attachExisting (runtimeTree);
    // The port name reaches the firmware-update state on connecting. waitForDisconnectReset()
    // relies on the other half, that a disconnect empties it.
    EXPECT_EQ (firmware.getSerialPortName(), "port-a");

    // The full walk, compared from the first state to the last. The first port answers, so neither
    // tryNextPort nor a DFU check appears.
    EXPECT_EQ (recorder.getStates(), (std::vector<State> { State::getList, State::tryCurrentPort, State::waitingForOpenToComplete,
                                                            State::waitingForSystemInfo, State::connected }));
}

TEST_F (EngineTest, SystemInfoIsAcceptedOnlyWithTheRightLengthAndAUsablePacketSize)
{
    // The accepted sizes run from 16 to 1031 and give blocks of 8 to 1023, the size less 8 each
    // time. In the bulk layout used further down, a block of 8 leaves one data byte behind the
    // seven header bytes of a first piece, while 15 would give a block of 7 and leave none. The
    // length check counts the bytes after the four-byte header: five are right, six are refused.
    struct Case { const char* name; Bytes reply; bool accepted; int blockSize; const char* error; };
    const Case cases[] {
        { "one byte too many",  systemInfoReply (512, 9, true), false, 0,    "Unexpected SystemInfo payload length: 6" },
        { "below the header",   systemInfoReply (7),            false, 0,    "Unusable SystemInfo largest packet size: 7" },
        { "no room for a write", systemInfoReply (15),          false, 0,    "Unusable SystemInfo largest packet size: 15" },
        { "smallest usable",    systemInfoReply (16),           true,  8,    nullptr },
        { "largest frame",      systemInfoReply (1031),         true,  1023, nullptr },
        { "above the frame",    systemInfoReply (1032),         false, 0,    "Unusable SystemInfo largest packet size: 1032" },
        { "wraps round",        systemInfoReply (0xFFFF),       false, 0,    "Unusable SystemInfo largest packet size: 65535" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The old engine goes before the new one is built, and its transport with it. `taken` has
        // to go back to 0 too, or next() would wait for a packet number the new transport has not
        // reached.
        engine.reset();
        taken = 0;
        start();

        engine->setEnabled (true);
        const auto request = next();
        ASSERT_EQ (request.payload, systemInfoRequest);
        transport->reply (c.reply, request.sequence);

        if (c.accepted)
        {
            ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));
            EXPECT_EQ (engine->getLargestBlockSize(), c.blockSize);
        }
        else
        {
            // The log spans all cases, but the number in each message differs, and the closing
            // bracket is part of the text, so a line from an earlier case cannot satisfy a later
            // one.
            const auto line = "[critical comms error: " + juce::String (c.error) + " ]";
            ASSERT_TRUE (waitUntil ([&] { return logs.contains (line); })) << line;
            EXPECT_EQ (engine->getDeviceDetectionState(), State::waitingForSystemInfo) << "still waiting for a usable answer";
            // A refused answer does not complete the request. It stays active, so a later usable
            // answer could still be taken, and otherwise its time-out moves detection on.
            EXPECT_TRUE (engine->isSendEventActiveNow());
        }
    }
}

TEST_F (EngineTest, AcknowledgementsCompleteTheActiveRequestByTheirSequenceNumber)
{
    // offset: the acknowledgement's sequence number relative to the expected one.
    struct Case { const char* name; int offset; int error; const char* outcome; const char* commsError; };
    // Three things decide the outcome: the same number succeeds or fails by the error code, a
    // newer number fails the request even with error code 0, and an older number is passed over.
    // An error code with a known name is reported by that name, another one as "<unknown>" with
    // its value.
    const Case cases[] {
        { "expected, no error",  0, 0, "success", nullptr },
        { "expected, named",     0, 13, "failure", "(queueTest) received ack with error (kErrorBulkTransferBusy)" },
        { "expected, unnamed",   0, 5, "failure", "(queueTest) received ack with error (<unknown> (5))" },
        { "newer",               1, 0, "failure", nullptr },
        { "older",              -1, 0, "waits",   nullptr },
    };

    start();
    ASSERT_TRUE (connect());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> failures { 0 };
        // The bytes 0x2E, 0xE0 are passed on unchanged behind the header: command 3 (SET), group
        // 7, id 0, 7.
        engine->queueSetRequest ("queueTest", KiruProtocol::kiruGroupLooper, 7, { 0x2E, 0xE0 }, {}, [&] { ++failures; });

        const auto sent = next();
        ASSERT_EQ (sent.payload, (Bytes { 3, 7, 0, 7, 0x2E, 0xE0 }));
        // The sum is an int, so the cast brings it back into the one byte that a sequence number
        // has.
        transport->acknowledge ((std::uint8_t) (sent.sequence + c.offset), c.error);

        if (juce::String (c.outcome) == "waits")
        {
            // Nothing is supposed to happen here, so there is no condition to wait for. The pause
            // gives the engine time to end the request wrongly if it were going to.
            test::pumpMessages (100);
            EXPECT_TRUE (engine->isSendEventActiveNow()) << "an older acknowledgement leaves the request waiting";
            // The right number, sent after the older one, ends the request as a success, which is
            // why the failure count for this row stays at 0.
            transport->acknowledge (sent.sequence, 0);
        }

        // The request must be finished before the loop goes on; otherwise the next row's packet
        // would wait behind it in the queue and next() would time out.
        ASSERT_TRUE (waitUntil ([&] { return ! engine->isSendEventActiveNow(); }));
        EXPECT_EQ (failures.load(), juce::String (c.outcome) == "failure" ? 1 : 0);

        // A number other than the pending packet's does not free the transport: it gives up on
        // the packet in the end, as the serial one does after its resends.
        if (c.offset != 0)
            transport->timeOut (sent.sequence);

        if (c.commsError != nullptr)
        {
            EXPECT_TRUE (CommProperties::getCommsErrors().contains (c.commsError)) << CommProperties::getCommsErrors().joinIntoString ("\n");
        }
    }
}

TEST_F (EngineTest, SequenceNumbersWrapAfter254AndAnAcknowledgementFor254FailsTheRequestSentWith0)
{
    start();
    ASSERT_TRUE (connect());
    // Starts at the top of the range, so that the next two packets carry 254 and 0. The value 255
    // is not used as a sequence number.
    transport->setNextSequenceNumber (254);

    queueGet ("at 254", 1);
    const auto first = next();
    EXPECT_EQ (first.sequence, 254);
    // An ordinary answer frees the transport, so that the second request can go out with number 0.
    transport->reply ({ 2, 3, 0, 1, 0 }, first.sequence);

    std::atomic<int> failures { 0 };
    // The same id as before, so the two packets differ in nothing but their sequence numbers.
    queueGet ("at 0", 1, [&] { ++failures; });
    const auto second = next();
    EXPECT_EQ (second.sequence, 0);

    // No wrap-around in the comparison: 254 is taken as newer than 0.
    transport->acknowledge (254, 0);
    // By the plain comparison 254 is above 0, which is the "newer" row of the acknowledgement
    // test: the request fails at once, without waiting for a time-out.
    ASSERT_TRUE (waitUntil ([&] { return failures.load() == 1; }));
    EXPECT_TRUE (waitUntil ([&] { return logs.contains ("received incorrect ack. expected (0), received: 254"); }));
}

TEST_F (EngineTest, GetRepliesOfAnotherSequenceNumberWaitForTheRightOneOrTheTimeOut)
{
    start ({}, {}, false);
    ASSERT_TRUE (connect());

    // A newer number fails nothing: the request fails only when the transport gives up on it.
    std::atomic<int> failures { 0 };
    queueGet ("newer reply", 15, [&] { ++failures; });
    auto sent = next();
    // Unlike a newer acknowledgement, which fails the request at once, a GET reply with a newer
    // number is left aside, and the request goes on waiting.
    transport->reply ({ 2, 3, 0, 15, 50 }, (std::uint8_t) (sent.sequence + 1));
    test::pumpMessages (100);
    EXPECT_TRUE (engine->isSendEventActiveNow());
    EXPECT_EQ (failures.load(), 0);
    transport->timeOut (sent.sequence);
    // Both conditions are needed: the callback and the end of the request are separate steps, and
    // the next part must start with an idle engine.
    ASSERT_TRUE (waitUntil ([&] { return failures.load() == 1 && ! engine->isSendEventActiveNow(); }));

    queueGet ("older reply", 15, [&] { ++failures; });
    sent = next();
    // The older number is treated like the newer one above: the value 50 must not be taken as the
    // answer.
    transport->reply ({ 2, 3, 0, 15, 50 }, (std::uint8_t) (sent.sequence - 1));
    test::pumpMessages (100);
    EXPECT_TRUE (engine->isSendEventActiveNow());
    transport->reply ({ 2, 3, 0, 15, 51 }, sent.sequence);
    ASSERT_TRUE (waitUntil ([&] { return ! engine->isSendEventActiveNow(); }));
    // The counter is shared by both halves and still holds the 1 from the time-out. The second
    // request ended with its proper reply and added nothing.
    EXPECT_EQ (failures.load(), 1);
    // The recorded data is what follows the four header bytes. It is 51 from the matching reply
    // and not 50 from the older one.
    EXPECT_EQ (engine->getReplies().back().data, (Bytes { 51 }));
}

TEST_F (EngineTest, RequestsAreQueuedOnlyWhileConnectedAndAPollWithoutFlagFailsQuietly)
{
    start();
    std::atomic<int> calls { 0 };
    // Both outcomes count into `calls`: a request made without a connection is dropped silently,
    // with neither a success nor a failure reported to its caller.
    engine->queueGetRequest ("early", KiruProtocol::kiruGroupState, 15, {}, [&] { ++calls; }, [&] { ++calls; });
    engine->queueSetRequest ("early", KiruProtocol::kiruGroupState, 15, { 1 }, [&] { ++calls; }, [&] { ++calls; }, 0);
    EXPECT_EQ (engine->getSendQueueSize(), 0u);

    ASSERT_TRUE (connect());
    // Connecting does not bring the two dropped requests back, so callers have to ask again after
    // a connection.
    EXPECT_EQ (calls.load(), 0);

    // The last argument is the in-flight flag, absent here. The failure path clears such a flag
    // for an ordinary poll and has to cope with having none to clear.
    engine->queuePollRequest ("no flag", KiruProtocol::kiruGroupState, 99, nullptr);
    const auto poll = next();
    EXPECT_EQ (poll.payload, (Bytes { 2, 3, 0, 99 }));
    transport->acknowledge (poll.sequence, KiruProtocol::kErrorInvalidParameterId);
    EXPECT_TRUE (waitUntil ([&] { return ! engine->isSendEventActiveNow(); }));
}

TEST_F (EngineTest, TheSixthTimeOutInARowDisconnectsAndAReplyInBetweenStartsTheCountAgain)
{
    start();

    // Time-outs before the link is up never count: the SystemInfo one sends detection on.
    engine->setEnabled (true);
    auto request = next();
    // The SystemInfo request goes unanswered. Detection steps to the next port, and the counter
    // for a live connection stays at 0.
    transport->timeOut (request.sequence);
    ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::tryNextPort) == 1; })) << describe();
    EXPECT_EQ (engine->getConsecutiveTimeouts(), 0);

    // The list holds one port, so detection runs off its end and comes round to the same port for
    // the second opening.
    ASSERT_TRUE (waitUntil ([&] { return transport->getOpens().size() == 2; }));
    request = next();
    transport->reply (systemInfoReply (512), request.sequence);
    ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));

    // Sends one GET, lets it time out and waits until the engine is idle again. Without that last
    // wait, the next GET would still be queued when next() looks for it.
    const auto timeOutOne = [&]
    {
        queueGet ("timing out", 1);
        const auto sent = next();
        transport->timeOut (sent.sequence);
        return waitUntil ([&] { return ! engine->isSendEventActiveNow(); });
    };

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (timeOutOne());

    // Five in a row are tolerated. The count is read here so that the reset by the reply below can
    // be seen as a change from 5 to 0.
    EXPECT_EQ (engine->getConsecutiveTimeouts(), 5);

    queueGet ("answered", 1);
    const auto answered = next();
    transport->reply ({ 2, 3, 0, 1, 7 }, answered.sequence);
    ASSERT_TRUE (waitUntil ([&] { return engine->getConsecutiveTimeouts() == 0 && ! engine->isSendEventActiveNow(); }));

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (timeOutOne());

    EXPECT_TRUE (engine->isConnected()) << "five, a reply, five more: still connected";
    // Read just before the sixth time-out, because the failed first attempt has closed the port
    // once already.
    const auto closesBefore = transport->getCloses();

    queueGet ("the sixth", 1);
    transport->timeOut (next().sequence);
    ASSERT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: USB timeout error, disconnecting ]"); }));
    ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::getList) >= 2 && link.getConnectedStatus() == ConnectionStatus::notConnected; })) << describe();
    // The disconnect puts the placeholder back, so that the link does not go on showing the
    // version of a device that has gone.
    EXPECT_EQ (link.getFirmwareVersion(), "-.-.-");

    // The port closes after the reset has been posted and the error logged, on the comms thread.
    EXPECT_TRUE (waitUntil ([&] { return transport->getCloses() > closesBefore; }));
}

TEST_F (EngineTest, TheStallWatchdogClosesAnIdleSerialLinkAfterMoreThan5000Ms)
{
    // No polls are given, so nothing is sent after the connection and the idle time is exactly
    // what the test adds to clockMs.
    start();
    ASSERT_TRUE (connect());
    const auto closes = transport->getCloses();

    clockMs += 5000;
    // Long enough for the watchdog to look at the clock while the difference stands at exactly
    // 5000.
    test::pumpMessages (400);
    EXPECT_EQ (transport->getCloses(), closes) << "exactly 5000 ms is not a stall";

    // The total is now 5001 ms, the first value above the limit.
    clockMs += 1;
    ASSERT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: Comms has stalled, disconnecting ]"); }));
    EXPECT_TRUE (waitUntil ([&] { return transport->getCloses() > closes; }));
}

TEST_F (EngineTest, SetEnabledWhileConnectedAndTheFirmwareUploadSwitch)
{
    start();
    ASSERT_TRUE (connect());

    // A port that does not report its close leaves the link connected but disabled.
    transport->setCloseReports (false);
    engine->setEnabled (false);
    EXPECT_FALSE (engine->isEnabled());
    // The engine still counts as connected because the close was not reported, so this call is
    // refused with a log line and the engine stays disabled.
    engine->setEnabled (true);
    EXPECT_FALSE (engine->isEnabled()) << "enabling while connected changes nothing";
    EXPECT_TRUE (waitUntil ([&] { return logs.contains ("Comm::setEnabled - UNEXPECTED: deviceDetectionState != DeviceDetectionState::connected"); }));

    // With reports on again, a close made by the test delivers the missing news, and the engine
    // leaves the connected state.
    transport->setCloseReports (true);
    transport->close();
    // The first getList came with the first setEnabled (true), the second with this disconnect.
    // The engine is still disabled, so it goes no further until it is enabled again.
    ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::getList) == 2; }));

    engine->setEnabled (true);
    ASSERT_TRUE (waitUntil ([&] { return transport->getOpens().size() == 2; }));
    transport->reply (systemInfoReply (512), next().sequence);
    ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));

    FirmwareUpdateProperties firmware;
    firmware.attachExisting (runtimeTree);
    const auto closes = transport->getCloses();
    // The property takes effect within the call: the two checks below follow without pumping the
    // message loop, and the port is closed by then, so the upload can have it.
    firmware.setUploadRunning (true);
    EXPECT_FALSE (engine->isEnabled());
    EXPECT_GT (transport->getCloses(), closes);
    ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::getList) == 3; }));
    // A quiet spell in which an engine that was still looking for devices would have opened the
    // port a third time.
    test::pumpMessages (300);
    EXPECT_EQ (transport->getOpens().size(), 2u) << "no detection while the upload runs";

    // The end of the upload enables the engine again without any call to setEnabled(), and
    // detection opens the port anew.
    firmware.setUploadRunning (false);
    EXPECT_TRUE (engine->isEnabled());
    EXPECT_TRUE (waitUntil ([&] { return transport->getOpens().size() == 3; })) << describe();
}

TEST_F (EngineTest, TheUserCallbackMarkerAnswersOnceEverythingBeforeItHasLeft)
{
    start();
    ASSERT_TRUE (connect());

    // Written by the listener and read by the test without a lock, which holds because the link
    // state changes in the message loop that this test pumps.
    std::vector<juce::String> order;
    CommProperties listener;
    listener.attachExisting (runtimeTree);
    listener.setListening (true);
    listener.onUserCallback = [&] (juce::int64 value) { order.push_back ("callback " + juce::String (value)); };

    // This request stays unanswered on purpose and holds the queue, so the marker requested next
    // has something to wait for.
    queueGet ("before the marker", 1);
    const auto before = next();
    listener.requestUserCallback (42);
    test::pumpMessages (100);
    EXPECT_TRUE (order.empty()) << "the marker waits behind the request";

    // Noted before the reply is handed over, so that the callback it sets free cannot come in
    // ahead of it in the list.
    order.push_back ("reply");
    transport->reply ({ 2, 3, 0, 1, 0 }, before.sequence);
    ASSERT_TRUE (waitUntil ([&] { return order.size() == 2; }));
    EXPECT_EQ (order, (std::vector<juce::String> { "reply", "callback 42" }));

    // A ValueTree tells its listeners nothing when a property is set to the value it already has,
    // so asking twice with the same number needs care that a plain property write would not give.
    listener.requestUserCallback (42);
    EXPECT_TRUE (waitUntil ([&] { return order.size() == 3; })) << "an unchanged value still answers";
}

TEST_F (EngineTest, TheTimeOutOfAnEarlierPacketDoesNotFailTheRequestSentSince)
{
    start();
    ASSERT_TRUE (connect());

    std::atomic<int> failuresA { 0 }, failuresB { 0 };
    queueGet ("A", 1, [&] { ++failuresA; });
    const auto a = next();

    // A stray acknowledgement with a newer number ends A; the transport still waits for A's reply.
    transport->acknowledge ((std::uint8_t) (a.sequence + 1), 0);
    ASSERT_TRUE (waitUntil ([&] { return failuresA.load() == 1 && ! engine->isSendEventActiveNow(); }));

    queueGet ("B", 1, [&] { ++failuresB; });
    // B has been in the queue since the line above, held back because the transport still counted
    // A's packet as pending. Freeing A's slot is what lets it out.
    transport->setResponseReceived (a.sequence);   // the slot frees: B goes out
    const auto b = next();
    // The engine tells the two requests apart by sequence number alone, so the check below would
    // prove nothing if both had the same one.
    ASSERT_NE (b.sequence, a.sequence);

    // Only now is A's time-out handled.
    engine->packetTimedOut (a.sequence);
    EXPECT_EQ (failuresB.load(), 0);
    EXPECT_TRUE (engine->isSendEventActiveNow()) << "B still waits for its reply";
    EXPECT_TRUE (waitUntil ([&] { return logs.contains ("activeSendEvent was not reset because the"); }));

    // B is completed by its own reply, which shows that the late time-out did not disturb it in
    // some less visible way.
    transport->reply ({ 2, 3, 0, 1, 9 }, b.sequence);
    ASSERT_TRUE (waitUntil ([&] { return ! engine->isSendEventActiveNow(); }));
    EXPECT_EQ (failuresB.load(), 0);
    EXPECT_EQ (failuresA.load(), 1);
}

TEST_F (EngineTest, PollingSwitchedOffForTheBootloaderComesBackWhenTheDeviceAnswersAgain)
{
    // Created before start(), so that the engine finds the flag in the tree from the beginning.
    FirmwareUpdateProperties firmware;
    firmware.attachOrCreate (runtimeTree);

    start();
    ASSERT_TRUE (connect());

    // First without an update, then with one. In the second round polling must stay off, because
    // the device that answers may still be in the middle of its update.
    for (const bool updateStarted : { false, true })
    {
        SCOPED_TRACE (updateStarted ? "an update under way" : "no update");
        firmware.setUpdateStarted (updateStarted);
        engine->setPollingEnabled (false);

        // Each connection so far has opened the port once, so the number of connections is also
        // the number of openings: 1 and 1 in the first round, 2 and 2 in the second. One opening
        // more than that means detection has come round again.
        const auto connections = recorder.count (State::connected);
        transport->close();
        ASSERT_TRUE (waitUntil ([&] { return transport->getOpens().size() > connections; }));
        const auto request = next();
        ASSERT_EQ (request.payload, systemInfoRequest) << describe();
        transport->reply (systemInfoReply (512), request.sequence);
        ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::connected) > connections; }));

        // Polling comes back with an accepted SystemInfo unless an update is under way.
        EXPECT_EQ (engine->isPollingEnabled(), ! updateStarted);
    }
}

//==================================================================================================
// Polls

TEST_F (EngineTest, PollsKeepOneRequestPerValueInFlightAndStopWhenSwitchedOff)
{
    // The first list is polled at high priority and the second at low priority, with one value in
    // each.
    start ({ { KiruProtocol::kiruGroupState, 4 } }, { { KiruProtocol::kiruGroupState, 15 } });
    ASSERT_TRUE (connect());

    // The high-priority poll goes out; unanswered, it is not asked for again, however many ticks.
    const auto first = next();
    // Compares the whole packet, so a poll with the right id but extra bytes would not pass.
    const auto isPollOf = [] (const ScriptedTransport::Sent& s, std::uint8_t id) { return s.payload == Bytes { 2, 3, 0, id }; };
    ASSERT_TRUE (isPollOf (first, 4) || isPollOf (first, 15)) << describe();

    // Both polled once (the low-priority timer ticks within its second, however loaded the
    // machine): one request sent, the other waiting behind it.
    ASSERT_TRUE (waitUntil ([&] { return engine->inFlightOf (KiruProtocol::kiruGroupState, 4)->load() + engine->inFlightOf (KiruProtocol::kiruGroupState, 15)->load() == 2; }));
    test::pumpMessages (500);
    // `taken` is 1 after the one call to next(), so the transport has seen exactly that packet
    // since the connection.
    EXPECT_EQ (transport->sentCount(), taken) << "one in flight, nothing more sent";
    EXPECT_EQ (engine->getSendQueueSize(), 1u) << "later ticks queue neither poll again";

    // Answered, the next tick asks again.
    transport->reply ({ 2, 3, 0, first.payload[3], 1 }, first.sequence);
    // Either of the two may come next: the one that was waiting in the queue, or the one just
    // answered and asked for again.
    const auto second = next();
    EXPECT_TRUE (isPollOf (second, 4) || isPollOf (second, 15));

    // A failed poll clears its flag and is asked again too.
    transport->acknowledge (second.sequence, KiruProtocol::kErrorInvalidParameterId);
    const auto third = next();
    transport->reply ({ 2, 3, 0, third.payload[3], 1 }, third.sequence);

    // Switched off: nothing more is queued, whatever the ticks.
    engine->setPollingEnabled (false);
    // Lets what was already in the queue run out, so that the count below starts from an idle
    // engine.
    ASSERT_TRUE (waitUntil ([&] { return ! engine->isSendEventActiveNow() && engine->getSendQueueSize() == 0; }));
    const auto before = transport->sentCount();
    // Longer than the low-priority timer's second, so both timers have had the chance to tick with
    // polling off.
    test::pumpMessages (1300);
    EXPECT_LE (transport->sentCount(), before + 1) << "at most a poll queued before the switch";
}

TEST_F (EngineTest, ASetThatAPollReadsMarksTheEntryWrittenAndStampsItWhenSent)
{
    const TestCommandLayer::Poll tempo { KiruProtocol::kiruGroupLooper, 7 };
    start ({ tempo });
    // The test sends a SET for the same group and id as a poll. Without these automatic answers, a
    // poll sent first would stay pending and hold the SET back.
    answerPollsOf (tempo);
    ASSERT_TRUE (connect());

    // Stores the value that the poll is expected to read back. On its own it does not mark the
    // entry as written, which the check on `written` below shows.
    engine->setPollExpectedValue (120.0, KiruProtocol::kiruGroupLooper, 7);
    engine->setPollExpectedValue (3, KiruProtocol::kiruGroupLooper, 99);   // no such entry: nothing changes
    EXPECT_EQ (engine->getPollExpectedValue (KiruProtocol::kiruGroupLooper, 7), juce::var (120.0));
    // An entry that does not exist gives a void var, and setting a value for it has not created
    // one.
    EXPECT_TRUE (engine->getPollExpectedValue (KiruProtocol::kiruGroupLooper, 99).isVoid());

    const auto* entry = engine->pollEntry (KiruProtocol::kiruGroupLooper, 7);
    ASSERT_NE (entry, nullptr);
    EXPECT_FALSE (entry->written.load());

    const auto before = juce::Time::getMillisecondCounter();
    engine->queueSetRequest ("queuePollTempo", KiruProtocol::kiruGroupLooper, 7, { 0x2E, 0xE0 }, {}, {}, 0);
    // The mark is set while the request is being queued, before anything has gone out. The time is
    // stamped later, when the packet is sent, so the two are checked separately.
    EXPECT_TRUE (entry->written.load());
    const auto sent = nextExceptPollsOf (tempo);
    EXPECT_EQ (sent.payload, (Bytes { 3, 7, 0, 7, 0x2E, 0xE0 }));
    // A write time of 0 means that the entry has not been stamped yet.
    ASSERT_TRUE (waitUntil ([&] { return entry->writeTime.load() != 0; }));
    EXPECT_GE (entry->writeTime.load(), before);
}

//==================================================================================================
// Write batches

TEST_F (EngineTest, TwoHundredWritesLeaveAsOneFullSetThenTheRestRightAfterItsAcknowledgement)
{
    start();
    ASSERT_TRUE (connect (512));

    // Hold the queue so that every write is in the batch before its drain runs.
    juce::WaitableEvent gate;
    // This gate ends its own request after the wait, unlike the one in holdQueue(), because the
    // test goes on with the same connection and the batch's drain has to get its turn.
    engine->enqueue ([&] (SendQueueAction a)
    {
        if (a == SendQueueAction::start)
        {
            gate.wait (test::patienceMs);
            engine->resetActiveSendEvent();
        }
    }, "gate", true);

    // The addresses run through 0x5000 to 0x5033 (0x34 is 52) and start again, so the 200 writes
    // hit each address several times. An engine that merged writes to one address would end up
    // with 52.
    for (int i = 0; i < 200; ++i)
        engine->queueAudioEngineSetCommand ((std::uint16_t) (0x5000 + i % 0x34), (std::uint8_t) i);

    engine->queueAudioEngineSetCommand (0x6000, 1);     // no batch: ignored
    // In these tests the first hex digit of the address less one gives the batch: 0x1001 is in 0,
    // 0x2001 in 1 and 0x5000 in 4. The write to 0x6000 has not been counted.
    EXPECT_EQ (engine->getWriteBatchSize (4), 200u);
    EXPECT_TRUE (engine->isWriteBatchScheduled (4));
    gate.signal();

    const auto first = next();
    // Two bytes and 167 writes of three bytes make 503. One write more would make 506, which no
    // longer fits the 504-byte block that a packet size of 512 allows.
    ASSERT_EQ (first.payload.size(), 1u + 1u + 167u * 3u) << "[3][2] and 167 writes: 502 bytes after the command";
    EXPECT_EQ (first.payload[1], KiruProtocol::kiruGroupAudioEngine);
    // One entry covers the remaining 33 writes. It is sent once the first packet has been
    // acknowledged.
    EXPECT_EQ (engine->getSendQueueSize(), 1u) << "the rest waits at the front";
    transport->acknowledge (first.sequence);

    const auto second = next();
    // 200 less 167 leaves 33 writes, so the packet has 2 + 99 = 101 bytes.
    ASSERT_EQ (second.payload.size(), 2u + 33u * 3u);
    transport->acknowledge (second.sequence);
    ASSERT_TRUE (waitUntil ([&] { return ! engine->isWriteBatchScheduled (4); }));

    // The writes arrive in order, none merged.
    Bytes writes (first.payload.begin() + 2, first.payload.end());
    writes.insert (writes.end(), second.payload.begin() + 2, second.payload.end());
    for (int i = 0; i < 200; ++i)
    {
        // The address goes back to 0x5000 at i = 52 while the value byte goes on counting, so a
        // lost, swapped or merged write shows up at its own index.
        const auto address = 0x5000 + i % 0x34;
        ASSERT_EQ (writes[(size_t) i * 3], address >> 8) << i;
        ASSERT_EQ (writes[(size_t) i * 3 + 1], address & 0xFF) << i;
        ASSERT_EQ (writes[(size_t) i * 3 + 2], (std::uint8_t) i) << i;
    }
}

TEST_F (EngineTest, WritesMadeWhileDisconnectedLeaveWithTheNextWriteOnceConnected)
{
    start();
    engine->queueAudioEngineSetCommand (0x2001, 1);
    // Adds the three bytes 0x00, 0x01, 1 to the same batch as the write above, which is why batch
    // 1 then holds two entries.
    engine->queueAudioEngineUpdateSynthPatchCommand (1);
    // Without a connection the writes are stored but no drain is queued, so the batch is not
    // marked as scheduled.
    EXPECT_FALSE (engine->isWriteBatchScheduled (1));
    EXPECT_EQ (engine->getWriteBatchSize (1), 2u);

    ASSERT_TRUE (connect());
    test::pumpMessages (100);
    // Connecting alone does not send the stored writes. The next write to the batch schedules the
    // drain, and they go out with it.
    EXPECT_EQ (transport->sentCount(), taken) << "nothing sent for the batch by connecting";

    engine->queueAudioEngineSetCommand (0x2002, 2);
    const auto set = next();
    // One SET to group 2 with the three writes in the order they were made, the two stored ones
    // first.
    EXPECT_EQ (set.payload, (Bytes { 3, 2, 0x20, 0x01, 1, 0x00, 0x01, 1, 0x20, 0x02, 2 }));
}

TEST_F (EngineTest, ADisconnectClearsTheScheduledMarkOfEveryBatchAndKeepsTheirWrites)
{
    start();
    ASSERT_TRUE (connect());

    juce::WaitableEvent gate;
    // With the queue held, the drain stays behind the gate and the disconnect catches it there.
    ASSERT_TRUE (holdQueue (gate));

    engine->queueAudioEngineSetCommand (0x1001, 5);
    // The mark says that a drain is already queued, and while it is set a further write does not
    // queue another.
    EXPECT_TRUE (engine->isWriteBatchScheduled (0));

    // The device goes away while the drain waits in the queue: the queue is emptied.
    transport->close();
    ASSERT_TRUE (waitUntil ([&] { return link.getConnectedStatus() == ConnectionStatus::notConnected && recorder.count (State::getList) == 2; }));
    ASSERT_TRUE (waitForDisconnectReset());
    EXPECT_FALSE (engine->isWriteBatchScheduled (0)) << "a batch left scheduled would never be sent again";
    // The write itself outlives the disconnect; it is just the queue entry that has gone.
    EXPECT_EQ (engine->getWriteBatchSize (0), 1u);
    // Opened after the reset has been seen to finish, so the held request cannot interfere with
    // it.
    gate.signal();

    // The drain went with the queue: what leaves next is the new SystemInfo request.
    const auto request = next();
    ASSERT_EQ (request.payload, systemInfoRequest) << describe();
    transport->reply (systemInfoReply (512), request.sequence);
    ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));

    engine->queueAudioEngineSetCommand (0x1002, 6);
    // The new write finds the mark cleared, schedules a drain again, and the write kept from
    // before the disconnect leaves ahead of it in the same packet.
    EXPECT_EQ (next().payload, (Bytes { 3, 2, 0x10, 0x01, 5, 0x10, 0x02, 6 }));
}

//==================================================================================================
// Bulk transfers

namespace
{
    // Fixture for transfers: a MiniDevice answers what the engine sends, so the tests queue a
    // transfer, wait for it to end and then look at the packets the device has received.
    class BulkTest : public EngineTest
    {
    protected:
        void SetUp() override
        {
            start();
            // Set before the engine is enabled because the device also answers the SystemInfo
            // request. connect() is not used here, as it would answer that request by hand.
            transport->setResponder ([this] (const Bytes& payload) { return device.answer (payload); });
            engine->setEnabled (true);
            ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));
        }

        /** The SET 4 pieces the device received, as (offset, type or -1, data length). */
        std::vector<std::tuple<int, int, size_t>> pieces() const
        {
            std::vector<std::tuple<int, int, size_t>> result;

            for (const auto& p : device.getReceived())
            {
                // Pieces are recognised by command 3, group 1 and id 4; SystemInfo, process,
                // status and save packets are passed over.
                if (! startsWith (p, { 3, 1, 0, 4 }))
                    continue;

                // The offset is in bytes 4 and 5 with its high byte first. The type follows in
                // bytes 6 and 7 just for offset 0, where a block begins, so data starts at byte 8
                // there and at byte 6 in later pieces.
                const int offset = p[4] << 8 | p[5];
                const int type = offset == 0 ? (p[6] << 8 | p[7]) : -1;
                result.emplace_back (offset, type, p.size() - (offset == 0 ? 8u : 6u));
            }

            return result;
        }

        bool waitForTransfersToEnd()
        {
            // The transfer count alone is not enough: the last request may still be finishing when
            // the transfer has left the list, and the next one should start from an idle engine.
            return waitUntil ([&] { return engine->getBulkTransferCount() == 0 && ! engine->isSendEventActiveNow(); });
        }

        /** The device takes `prepareMs` to prepare each pull (from its process step on), and
            answers the status polls meanwhile with "still preparing", each poll taking `pollMs`. */
        void prepareEachPullFor (double prepareMs, int pollMs = 0)
        {
            {
                std::lock_guard<std::mutex> l (timing);
                preparationMs = prepareMs;
            }

            transport->setResponder ([this, pollMs] (const Bytes& payload) -> std::optional<Bytes>
            {
                // Uses the real clock and not clockMs, because the wait under test runs in real
                // time.
                const auto now = juce::Time::getMillisecondCounterHiRes();
                std::unique_lock<std::mutex> l (timing);

                // SET 1/17 is the process step of a pull. It sets the moment at which this block
                // is ready and then falls through, so the device still answers it. Each block has
                // its own process step and so its own preparation time.
                if (payload == Bytes { 3, 1, 0, 17 })
                {
                    preparedAt = now + preparationMs;
                }
                else if (payload == Bytes { 2, 1, 0, 18 } && now < preparedAt)
                {
                    // The lock is let go before the pause, so that it is not held while the poll
                    // is being drawn out.
                    l.unlock();
                    juce::Thread::sleep (pollMs);
                    return Bytes { 2, 1, 0, 18, 3 };    // still preparing
                }

                return device.answer (payload);
            });
        }

        MiniDevice device;
        std::mutex timing;
        // Both in milliseconds; preparedAt is a reading of the high-resolution counter. At its
        // starting value of 0 the block counts as ready at once.
        double preparationMs = 0, preparedAt = 0;
    };

}

TEST_F (BulkTest, ABlockLeavesInPiecesThatFillThePacketWithTheTypeOnTheFirstOnly)
{
    BulkTransferRecord push;
    push.type = TYPE_MODIFIER;
    // The first block needs several pieces and the second fits into one, so the test sees both a
    // block that is continued and the start of a new one.
    push.blocks = { Bytes (1000, 0xAB), Bytes (10, 0xCD) };
    engine->addBulkTransfer (std::move (push), {}, {}, "test push");
    ASSERT_TRUE (waitForTransfersToEnd());

    // Block size 504: 7 header bytes leave 497, then 5 leave 499.
    EXPECT_EQ (pieces(), (std::vector<std::tuple<int, int, size_t>> { { 0, TYPE_MODIFIER, 497 }, { 497, -1, 499 }, { 996, -1, 4 },
                                                                      { 0, TYPE_MODIFIER, 10 } }));

    // Each block: pieces, process, status; no save step.
    juce::StringArray steps;
    for (const auto& p : device.getReceived())
        if (p != systemInfoRequest)
            steps.add (juce::String (p[0]) + "/" + juce::String (p[3]));
    EXPECT_EQ (steps.joinIntoString (" "), "3/4 3/4 3/4 3/5 2/10 3/4 3/5 2/10");
}

TEST_F (BulkTest, APushWithASaveStepEndsOnTheSavedStatusAndAnUnknownOneIsNamedWithItsValue)
{
    struct Case { std::uint8_t status; const char* error; };
    // 2 is the status of a finished save, 1 of a failed one, and 3 stands for a value the engine
    // has no name for and reports as a number.
    const Case cases[] { { 2, nullptr }, { 3, "queueGetSaveStatusFlag -> unknown saveStatusFlag result3" },
                         { 1, "queueGetSavStatusFlag -> saveStatusFlag == FLASH_SAVE_FAIL" } };

    for (const auto& c : cases)
    {
        device.saveStatus = c.status;
        BulkTransferRecord push;
        push.type = TYPE_MODIFIER;
        // Having a save command id is what adds the save step after the last block; the push in
        // the test above had none.
        push.saveCommandId = KiruProtocol::kSystemParameterSaveModifiers;
        push.blocks = { Bytes (20, 1) };
        engine->addBulkTransfer (std::move (push), {}, {}, "saved push");
        ASSERT_TRUE (waitForTransfersToEnd());

        // The device keeps its packets over the three cases, so just the last two are compared:
        // the save request and the query for its status.
        const auto received = device.getReceived();
        ASSERT_GE (received.size(), 2u);
        EXPECT_EQ (received[received.size() - 2], (Bytes { 3, 1, 0, 8, 0 }));
        EXPECT_EQ (received.back(), (Bytes { 2, 1, 0, 8 }));

        if (c.error != nullptr)
        {
            EXPECT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: " + juce::String (c.error) + " ]"); })) << c.error;
        }
    }
}

TEST_F (BulkTest, APullOfSeveralBlocksHandsOverOneBufferPerRequestBlock)
{
    // 700 bytes do not fit one 504-byte block, so the device needs two answers for this buffer and
    // the engine has to join them.
    device.queuePullAnswer (Bytes (700, 1));    // two data answers, then an empty one
    device.queuePullAnswer (Bytes (3, 2));
    device.queuePullAnswer ({});

    // An optional, so that a callback that was not called can be told from one that was handed an
    // empty list.
    std::optional<BulkTransferRecord::Blocks> received;
    engine->addBulkTransfer (makePullRecord (TYPE_MR_SKR, { { 0 }, { 1 }, { 2 } }, false, [&] (auto blocks) { received = blocks; }), {}, {}, "pull");
    ASSERT_TRUE (waitForTransfersToEnd());

    ASSERT_TRUE (received.has_value());
    // The third buffer is empty and still present: a block without data keeps its place, so
    // results and request blocks match by index.
    EXPECT_EQ (*received, (BulkTransferRecord::Blocks { Bytes (700, 1), Bytes (3, 2), Bytes() }));
}

TEST_F (BulkTest, AChunkedPullAsksForTheAnnouncedTotalInChunksOfAtMost502Bytes)
{
    Bytes data (1200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i % 251);

    device.queuePullAnswer ({ 0xB0, 0x04, 0, 0 });   // 1200, little-endian
    // Each chunk comes behind the header of its request, as the device answers it.
    for (size_t offset = 0; offset < data.size(); offset += 502)
    {
        const auto end = std::min (data.size(), offset + 502);
        // The eight header bytes are the length and the offset, each as four bytes with the low
        // byte first. The same function builds the expected requests below.
        auto answer = BulkTransferRecord::makeChunkRequest ((std::uint32_t) (end - offset), (std::uint32_t) offset);
        answer.insert (answer.end(), data.begin() + (std::ptrdiff_t) offset, data.begin() + (std::ptrdiff_t) end);
        device.queuePullAnswer (answer);
    }

    std::optional<BulkTransferRecord::Blocks> received;
    // The one request block is eight zero bytes and asks for the total. The flag `true` makes the
    // pull a chunked one, so the engine adds the remaining requests itself from the answer.
    engine->addBulkTransfer (makePullRecord (TYPE_FILE_TRANSFER, { Bytes (8, 0) }, true, [&] (auto blocks) { received = blocks; }), {}, {}, "read");
    ASSERT_TRUE (waitForTransfersToEnd());

    std::vector<Bytes> chunkRequests;
    for (const auto& p : device.getReceived())
        if (startsWith (p, { 3, 1, 0, 4, 0, 0, 0, TYPE_FILE_TRANSFER }))
            chunkRequests.emplace_back (p.begin() + 8, p.end());

    // One request for the total and three for the chunks: 502 + 502 + 196 = 1200.
    EXPECT_EQ (chunkRequests, (std::vector<Bytes> { Bytes (8, 0),
                                                    BulkTransferRecord::makeChunkRequest (502, 0),
                                                    BulkTransferRecord::makeChunkRequest (502, 502),
                                                    BulkTransferRecord::makeChunkRequest (196, 1004) }));
    // Fixes the byte order independently of the function: 1004 is 0x03EC and leaves as 0xEC, 0x03,
    // 0, 0.
    EXPECT_EQ (BulkTransferRecord::makeChunkRequest (196, 1004), (Bytes { 196, 0, 0, 0, 0xEC, 0x03, 0, 0 }));

    ASSERT_TRUE (received.has_value());
    ASSERT_EQ (received->size(), 4u);
    EXPECT_TRUE (received->front().empty()) << "the total is taken off the first buffer";
    Bytes joined;
    // Starts at 1 because the first buffer held just the total, and skips the eight header bytes
    // that each chunk still carries.
    for (size_t i = 1; i < received->size(); ++i)
        joined.insert (joined.end(), (*received)[i].begin() + 8, (*received)[i].end());
    EXPECT_EQ (joined, data);
}

TEST_F (BulkTest, AChunkedPullWhoseAnnouncedTotalIsMissingOrTooLargeOrOverrunFails)
{
    struct Case { const char* name; std::vector<Bytes> answers; const char* error; };
    // The totals sit right above their limits. 0x04000001 is 67108865, one more than 64 MiB.
    // 0x01F5FE0B is 32898571: 65535 chunks of 502 bytes cover 32898570, so one byte more needs
    // chunk 65536, although the total is well below 64 MiB. In the overrun case the device
    // announces 10 bytes and then sends 513.
    const Case cases[] {
        { "three bytes", { { 1, 2, 3 } },                         "queueGetTxBulkTransferData -> total length missing: 3 bytes received" },
        { "above 64 MiB", { { 0x01, 0x00, 0x00, 0x04 } },         "queueGetTxBulkTransferData -> total length 67108865 is above the limit of 67108864" },
        { "more chunks than a 16-bit block index counts", { { 0x0B, 0xFE, 0xF5, 0x01 } },
          "queueGetTxBulkTransferData -> total length 32898571 needs 65536 chunks, more than a transfer can count" },
        { "overrun", { { 10, 0, 0, 0 }, Bytes (10 + 502 + 1, 7) }, "queueGetTxBulkTransferData -> the device sent more data than was asked for" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& answer : c.answers)
            device.queuePullAnswer (answer);

        bool completed = false;
        engine->addBulkTransfer (makePullRecord (TYPE_FILE_TRANSFER, { Bytes (8, 0) }, true, [&] (auto) { completed = true; }), {}, {}, "read");
        ASSERT_TRUE (waitForTransfersToEnd());
        // A failed pull does not call its completion callback; its caller gets no partial data.
        EXPECT_FALSE (completed);
        EXPECT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: " + juce::String (c.error) + " ]"); }));
    }
}

TEST_F (BulkTest, TwoTransfersAddedBackToBackRunOneAfterTheOther)
{
    device.queuePullAnswer (Bytes (5, 9));
    BulkTransferRecord push;
    push.type = TYPE_BEZIER;
    // 600 bytes take two pieces, 497 and 103, so the push has many steps in which the second
    // transfer could cut in if the two ran side by side.
    push.blocks = { Bytes (600, 3), Bytes (600, 4) };

    bool pulled = false;
    engine->addBulkTransfer (std::move (push), {}, {}, "first");
    engine->addBulkTransfer (makePullRecord (TYPE_MR_SKR, { { 0 } }, false, [&] (auto) { pulled = true; }), {}, {}, "second");
    ASSERT_TRUE (waitForTransfersToEnd());
    EXPECT_TRUE (pulled);

    // Every step of the push comes before the pull's first piece.
    const auto received = device.getReceived();
    const auto firstPullPiece = std::find_if (received.begin(), received.end(),
                                              [] (const Bytes& p) { return startsWith (p, { 3, 1, 0, 4, 0, 0, 0, TYPE_MR_SKR }); });
    ASSERT_NE (firstPullPiece, received.end());
    // SET 1/5 is the process step of a push, while a pull uses 1/17. Finding one behind the pull's
    // first piece would mean that the push was still going on.
    EXPECT_EQ (std::count_if (firstPullPiece, received.end(), [] (const Bytes& p) { return startsWith (p, { 3, 1, 0, 5 }); }), 0)
        << "no push step after the pull started";
}

TEST_F (BulkTest, EachPulledBlockHasItsOwnSecondForTheDeviceToPrepareIt)
{
    // The device takes 400 ms to prepare each of three blocks: 1.2 s in all, each wait well
    // within the watchdog's second.
    prepareEachPullFor (400);

    device.queuePullAnswer ({ 1 });
    device.queuePullAnswer ({ 2 });
    device.queuePullAnswer ({ 3 });

    std::optional<BulkTransferRecord::Blocks> received;
    engine->addBulkTransfer (makePullRecord (TYPE_MR_SKR, { { 0 }, { 1 }, { 2 } }, false, [&] (auto blocks) { received = blocks; }), {}, {}, "slow pull");
    ASSERT_TRUE (waitForTransfersToEnd());

    ASSERT_TRUE (received.has_value()) << "a watchdog left running from the first block would have failed the third";
    EXPECT_EQ (*received, (BulkTransferRecord::Blocks { { 1 }, { 2 }, { 3 } }));
    EXPECT_FALSE (logs.contains ("bulkTransferWatchdogTimer.hasTimedOut"));
}

TEST_F (BulkTest, APullWaitsForTheDeviceToPrepareItAsLongAsItsRecordAllows)
{
    // A second unless the record says otherwise: a device preparing a long listing needs more.
    // The default's device is ready two seconds after the wait ends, so that a watchdog that fires
    // late on a busy machine still fires before it.
    struct Case { const char* name; int statusWaitMs; double prepareMs; bool completes; };
    // 3000 ms is well beyond the default wait, 1500 ms is more than the default but within the 4 s
    // allowed, and 1e9 ms is more than eleven days, which stands for never.
    const Case cases[] = {
        { "the default second, prepared in 3 s",   BulkTransferRecord::defaultStatusWaitMs, 3000, false },
        { "4 s allowed, prepared in 1.5 s",        4000,                                    1500, true },
        { "4 s allowed, never prepared",           4000,                                    1e9,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // As a device on a serial link: a poll takes a few milliseconds.
        prepareEachPullFor (c.prepareMs, 3);

        // A pull that timed out has not fetched its answer. Left in the list, it would be handed
        // to the next case.
        device.clearPullAnswers();
        device.queuePullAnswer ({ 7 });
        const auto timeOut = juce::String ("queueGetTxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()");
        // The log goes on over the cases, so the number of time-outs is compared with the one
        // before this case.
        const auto timeOutsBefore = logs.count (timeOut);

        std::atomic<bool> completed { false };
        auto record = makePullRecord (TYPE_DIRECTORY_LS, { { 0 } }, false, [&] (auto) { completed = true; });
        // Set on the record before it is handed over, since addBulkTransfer() takes it by move.
        record.statusWaitMs = c.statusWaitMs;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        engine->addBulkTransfer (std::move (record), {}, {}, "slow listing");
        ASSERT_TRUE (waitForTransfersToEnd());
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_EQ (completed.load(), c.completes);
        // Exactly one line for a transfer that timed out, so the watchdog reports once and not at
        // each later status query.
        EXPECT_TRUE (waitUntil ([&] { return logs.count (timeOut) - timeOutsBefore == (c.completes ? 0 : 1); }));

        if (! c.completes)
        {
            // Shows that the transfer was not given up early. The 50 ms leave room for the
            // difference between the engine's timer and the clock used here.
            EXPECT_GE (tookMs, c.statusWaitMs - 50.0) << "the device had its whole wait";
        }
    }
}

//==================================================================================================
// Detection and the DFU check

TEST_F (EngineTest, TheDfuCheckCopiesAnImageOntoTheVolumeItFindsAndDetectionStartsOver)
{
    struct Case { const char* name; bool update, fallback, updateStarted; std::optional<ConnectionStatus> status; const char* copied; };
    // The update volume comes first when both are there. While an update is under way the engine
    // leaves it alone, as that update needs it, but still serves the fallback volume; without one
    // it copies nothing.
    const Case cases[] {
        { "both volumes",                   true,  true,  false, ConnectionStatus::bootloaderMode, "KIRU2UPDATE:pelund_XiP_BEE_1_0_3_b1766a8.bin" },
        { "fallback only",                  false, true,  false, ConnectionStatus::fallbackMode,   "KIRU2FALLBK:pelund_SerialLoader_1_0_78e7902.bin" },
        { "update under way",               true,  true,  true,  ConnectionStatus::fallbackMode,   "KIRU2FALLBK:pelund_SerialLoader_1_0_78e7902.bin" },
        { "update under way, no fallback",  true,  false, true,  std::nullopt,   nullptr },
        { "no volume",                      false, false, false, std::nullopt,   nullptr },
    };

    // The volumes are real folders, so the engine is given paths that exist.
    test::ScopedTestFolder folder;
    (folder / "update").createDirectory();
    (folder / "fallback").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The old engine is destroyed before the shared lists and the update flag are changed for
        // the next case, so it cannot act on a mixture of both.
        engine.reset();
        {
            std::lock_guard<std::mutex> l (mutex);
            ports.clear();
            copies.clear();
            volumes.clear();
            if (c.update)   volumes["KIRU2UPDATE"] = (folder / "update").getFullPathName();
            if (c.fallback) volumes["KIRU2FALLBK"] = (folder / "fallback").getFullPathName();
        }

        FirmwareUpdateProperties firmware;
        firmware.attachOrCreate (runtimeTree);
        firmware.setUpdateStarted (c.updateStarted);
        cleanUps = 0;

        DetectionRecorder states;
        // The engine's thread calls into `states`: the engine goes first, also when an assertion
        // returns early.
        struct EngineFirst { std::unique_ptr<TestCommandLayer>& engine; ~EngineFirst() { engine.reset(); } } engineFirst { engine };
        start();
        // start() has installed the fixture's recorder. It is replaced before setEnabled (true)
        // begins the detection, so `states` holds the walk of this case alone.
        engine->onDeviceDetectionState = states.callback();

        std::vector<ConnectionStatus> statuses;
        CommProperties listener;
        listener.attachExisting (runtimeTree);
        listener.setListening (true);
        listener.onConnectedStatus = [&] (ConnectionStatus s) { statuses.push_back (s); };

        engine->setEnabled (true);
        // The second getList means that one full round is over, and the clean-up count that its
        // check has finished.
        ASSERT_TRUE (waitUntil ([&] { return states.count (State::getList) >= 2 && cleanUps.load() >= 1; })) << states.describe();
        test::pumpMessages (50);

        // An empty port list goes straight to the check; nothing is opened.
        const auto walk = states.getStates();
        ASSERT_GE (walk.size(), 4u);
        // Just the first four states are compared, since with no device to find the round goes on
        // repeating while the test looks.
        EXPECT_EQ (std::vector<State> (walk.begin(), walk.begin() + 4),
                   (std::vector<State> { State::getList, State::startDfuCheck, State::checkDfuMode, State::getList }));
        EXPECT_TRUE (transport->getOpens().empty());

        // Needed because the engine is still running and may copy again. It is declared after
        // engineFirst and so released before the engine is destroyed; the other way round, an
        // engine thread waiting for this mutex could block the shutdown.
        std::lock_guard<std::mutex> l (mutex);
        if (c.copied != nullptr)
        {
            ASSERT_FALSE (copies.empty());
            EXPECT_EQ (copies.front(), c.copied);
            // Announced, then cleared as detection starts over (the check repeats while nothing answers).
            ASSERT_TRUE (c.status.has_value());
            // Finds the first announcement. The status right behind it has to be notConnected, so
            // the announced mode does not linger in the link state.
            const auto announced = std::find (statuses.begin(), statuses.end(), *c.status);
            ASSERT_NE (announced, statuses.end());
            ASSERT_NE (announced + 1, statuses.end());
            EXPECT_EQ (*(announced + 1), ConnectionStatus::notConnected);
        }
        else
        {
            EXPECT_TRUE (copies.empty());
        }
    }
}

TEST_F (EngineTest, ThreePortsAreTriedInListOrderThenTheDfuCheckThenTheListIsReadAgain)
{
    {
        std::lock_guard<std::mutex> l (mutex);
        // Set before start(), in the order in which the ports are expected to be tried.
        ports = { "port-1", "port-2", "port-3" };
    }

    start();
    transport->failOpening ("port-2");
    engine->setEnabled (true);

    // port-1 opens and stays silent: its SystemInfo times out and the port is closed.
    auto request = next();
    EXPECT_EQ (request.port, "port-1");
    transport->timeOut (request.sequence);

    // port-2 fails to open; port-3 opens and stays silent too.
    request = next();
    // The refused port-2 gets no packet, so the next one seen is already for port-3. Its attempt
    // to open still appears in getOpens(), which is compared below.
    EXPECT_EQ (request.port, "port-3");
    transport->timeOut (request.sequence);

    // Four openings: the three ports of the first round and the first port of the second.
    ASSERT_TRUE (waitUntil ([&] { return recorder.count (State::getList) >= 2 && transport->getOpens().size() >= 4; })) << describe();
    const auto opens = transport->getOpens();
    EXPECT_EQ (std::vector<juce::String> (opens.begin(), opens.begin() + 4),
               (std::vector<juce::String> { "port-1", "port-2", "port-3", "port-1" }));
    // The check comes after the last port and before the list is read again, so one round is
    // enough to have seen it.
    EXPECT_GE (recorder.count (State::checkDfuMode), 1u);
}

//==================================================================================================
// Connect-time refusals, stray sequence numbers and the disconnect reset

TEST_F (EngineTest, ARefusedSystemInfoClosesThePortAndDetectionTriesTheNextWithOneLogLine)
{
    {
        std::lock_guard<std::mutex> l (mutex);
        ports = { "port-1", "port-2" };
    }

    start();
    engine->setEnabled (true);
    auto request = next();
    ASSERT_EQ (request.payload, systemInfoRequest);
    EXPECT_EQ (request.port, "port-1");

    // No time-out follows a refusal: the refusal alone must send detection on.
    transport->acknowledge (request.sequence, KiruProtocol::kErrorInvalidParameterId);
    request = next();
    ASSERT_EQ (request.payload, systemInfoRequest) << describe();
    EXPECT_EQ (request.port, "port-2");

    // The next detection step after the refusal is the next port's.
    const auto states = recorder.getStates();
    // The comparison starts at the first wait for SystemInfo. It can run to the end of the list
    // because the second port's request is not answered yet, so detection stands still.
    const auto waiting = std::find (states.begin(), states.end(), State::waitingForSystemInfo);
    ASSERT_NE (waiting, states.end());
    EXPECT_EQ (std::vector<State> (waiting, states.end()),
               (std::vector<State> { State::waitingForSystemInfo, State::tryNextPort, State::tryCurrentPort,
                                     State::waitingForOpenToComplete, State::waitingForSystemInfo })) << describe();
    // One close for the refused port; handling the refusal must not close it a second time.
    EXPECT_EQ (transport->getCloses(), 1);

    test::pumpMessages (100);
    EXPECT_EQ (countLogLines ("received ack with error"), 1);
    // The opening bracket is part of the text, so "[critical comms error:" would not be counted
    // here.
    EXPECT_EQ (countLogLines ("[comms error:"), 0) << logs.lines().joinIntoString ("\n");

    transport->reply (systemInfoReply (512), request.sequence);
    EXPECT_TRUE (waitUntil ([&] { return engine->isConnected(); }));
}

TEST_F (EngineTest, ARefusedSerialNumberIsReportedOnceAndAskedForAgainAtTheNextConnection)
{
    start ({}, {}, true);
    const auto countErrorEntries = [] { return CommProperties::getCommsErrors().size(); };
    // The list of comms errors is reached through a static function and can hold entries from
    // earlier tests, so it is compared with its size at the start and not with zero.
    const auto errorsBefore = countErrorEntries();
    ASSERT_TRUE (connect());

    auto serialRequest = next();
    ASSERT_EQ (serialRequest.payload, (Bytes { 2, 1, 0, 6 }));
    transport->acknowledge (serialRequest.sequence, KiruProtocol::kErrorInvalidParameterId);
    ASSERT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: queueRequestSerialNumber failure ]"); }));
    test::pumpMessages (100);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 1);
    EXPECT_EQ (countLogLines ("[comms error:"), 0);
    EXPECT_EQ (countErrorEntries(), errorsBefore) << "no second report in the comms-error list";
    // The refusal leaves the placeholder in place, and the link itself stays connected without a
    // serial number.
    EXPECT_EQ (link.getHardwareSerialNumber(), CommProperties::noSerialNumber);

    // The second connection shows that the refusal is not remembered: the number is asked for
    // again behind the new SystemInfo.
    transport->close();
    auto request = next();
    ASSERT_EQ (request.payload, systemInfoRequest) << describe();
    transport->reply (systemInfoReply (512), request.sequence);
    serialRequest = next();
    ASSERT_EQ (serialRequest.payload, (Bytes { 2, 1, 0, 6 })) << "asked for again";
    // This answer ends with a zero byte, where the one in the first engine test had none. Both
    // must give the same ten characters.
    transport->reply ({ 2, 1, 0, 6, 'K', '2', 'A', '0', '0', '0', '1', '2', '3', '4', 0 }, serialRequest.sequence);
    EXPECT_TRUE (waitUntil ([&] { return link.getHardwareSerialNumber() == "K2A0001234"; }));
}

TEST_F (EngineTest, AReplyWithAWrongSequenceNumberThenAGoodResendReportsNothing)
{
    start ({}, {}, true);
    ASSERT_TRUE (connect());

    const Bytes serialReply { 2, 1, 0, 6, 'K', '2', 'A', '0', '0', '0', '1', '2', '3', '4', 0 };
    const auto serialRequest = next();
    ASSERT_EQ (serialRequest.payload, (Bytes { 2, 1, 0, 6 }));
    // The content is right and just the number is wrong, so nothing but the number can be the
    // reason for the engine to pass it over.
    transport->reply (serialReply, (std::uint8_t) (serialRequest.sequence + 1));
    test::pumpMessages (100);
    EXPECT_TRUE (engine->isSendEventActiveNow()) << "still waiting for the answer to its own number";

    transport->reply (serialReply, serialRequest.sequence);
    ASSERT_TRUE (waitUntil ([&] { return link.getHardwareSerialNumber() == "K2A0001234" && ! engine->isSendEventActiveNow(); }));
    // Leaves time for a late error line before the two checks that there is none.
    test::pumpMessages (100);
    EXPECT_FALSE (logs.contains ("[critical comms error:")) << logs.lines().joinIntoString ("\n");
    EXPECT_FALSE (logs.contains ("[comms error:"));
}

TEST_F (EngineTest, ARequestQueuedWhileTheDisconnectResetEmptiesTheQueueIsDropped)
{
    start();
    ASSERT_TRUE (connect());

    juce::WaitableEvent gate;
    // The held queue makes sure that the entry added below is still waiting when the disconnect
    // comes.
    ASSERT_TRUE (holdQueue (gate));

    // An entry that queues a request when it is destroyed: the reset destroys it right after it
    // has emptied the queue, the moment a request from another thread could slip in.
    struct QueueOnDestruction
    {
        std::function<void()> queue;
        // The test is needed because a std::function that has not been set would throw when
        // called, here from a destructor.
        ~QueueOnDestruction()   { if (queue) queue(); }
    };

    auto trigger = std::make_shared<QueueOnDestruction>();
    std::atomic<bool> queued { false };
    trigger->queue = [&] { queueGet ("across the disconnect", 33); queued = true; };
    engine->enqueue ([trigger] (SendQueueAction) {}, "dropped with the queue", true);
    // Gives up the test's own reference. The queued entry now holds the last one, so the
    // destructor runs when the reset throws that entry away.
    trigger.reset();

    transport->close();
    ASSERT_TRUE (waitForDisconnectReset());
    // Proves that the request really was made during the reset; otherwise the rest would pass
    // without having tested anything.
    ASSERT_TRUE (queued.load());
    gate.signal();

    // A request queued around a disconnect is dropped: what leaves next is the new SystemInfo.
    const auto request = next();
    ASSERT_EQ (request.payload, systemInfoRequest) << describe();
    transport->reply (systemInfoReply (512), request.sequence);
    ASSERT_TRUE (waitUntil ([&] { return engine->isConnected(); }));
    test::pumpMessages (200);
    // Looks through all packets sent, since the request with id 33 could also have slipped out
    // somewhere between the others.
    for (const auto& sent : transport->getSent())
        EXPECT_NE (sent.payload, (Bytes { 2, 3, 0, 33 })) << "kept into the next connection";
}

TEST_F (EngineTest, TheDisconnectResetClearsEveryPollEntrysWriteMark)
{
    const TestCommandLayer::Poll tempo { KiruProtocol::kiruGroupLooper, 7 };
    start ({ tempo });
    answerPollsOf (tempo);
    ASSERT_TRUE (connect());

    engine->setPollExpectedValue (120.0, KiruProtocol::kiruGroupLooper, 7);
    engine->queueSetRequest ("queuePollTempo", KiruProtocol::kiruGroupLooper, 7, { 0x2E, 0xE0 }, {}, {}, 0);
    const auto* entry = engine->pollEntry (KiruProtocol::kiruGroupLooper, 7);
    ASSERT_EQ (nextExceptPollsOf (tempo).payload, (Bytes { 3, 7, 0, 7, 0x2E, 0xE0 })) << describe();
    // The entry must be stamped before the disconnect, so that the zeros below come from the reset
    // and not from a write that had not been sent yet.
    ASSERT_TRUE (waitUntil ([&] { return entry->writeTime.load() != 0; }));

    transport->close();
    ASSERT_TRUE (waitForDisconnectReset());
    EXPECT_FALSE (entry->written.load());
    EXPECT_EQ (entry->writeTime.load(), 0u);
    // The expected value goes too, so a poll on the next connection is not compared with what was
    // set on the old one.
    EXPECT_TRUE (engine->getPollExpectedValue (KiruProtocol::kiruGroupLooper, 7).isVoid());
}

TEST_F (EngineTest, AFailedRecoveryImageCopyIsLoggedWithItsReasonNotAsCopied)
{
    test::ScopedTestFolder folder;
    (folder / "update").createDirectory();
    {
        std::lock_guard<std::mutex> l (mutex);
        ports.clear();
        volumes["KIRU2UPDATE"] = (folder / "update").getFullPathName();
        // The volume is found and the copy is tried; it is the copy itself that reports the
        // failure.
        copyResult = juce::Result::fail ("the volume is read-only");
    }

    start();
    engine->setEnabled (true);
    ASSERT_TRUE (waitUntil ([&] { return cleanUps.load() >= 1; }));
    test::pumpMessages (50);
    EXPECT_TRUE (logs.contains ("Bootloader mode detected; recovery firmware not copied: the volume is read-only"));
    // The full stop belongs to the text: the failure line goes on with a colon after "copied" and
    // the word "not" before it, so the two messages cannot be taken for each other.
    EXPECT_FALSE (logs.contains ("recovery firmware copied."));

    {
        std::lock_guard<std::mutex> l (mutex);
        // The check repeats as long as no device answers, so the next round finds a working volume
        // and logs the success.
        copyResult = juce::Result::ok();
    }
    ASSERT_TRUE (waitUntil ([&] { return cleanUps.load() >= 2; }));
    EXPECT_TRUE (waitUntil ([&] { return logs.contains ("Bootloader mode detected; recovery firmware copied."); }));
}

TEST_F (EngineTest, TheRecoveryCopyIsGivenUpWhenAnUpdateStartsOrTheDriveGoesAfterTheFirstLook)
{
    test::ScopedTestFolder folder;
    (folder / "update").createDirectory();

    struct Case { const char* name; bool updateStarts; const char* reason; };
    const Case cases[] = {
        { "an update starts", true,  "an update has started" },
        { "the drive goes",   false, "the drive has gone" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.reset();
        FirmwareUpdateProperties firmware;
        firmware.attachOrCreate (runtimeTree);
        // Cleared for each case, because the first one leaves the flag set in the shared tree.
        firmware.setUpdateStarted (false);

        {
            std::lock_guard<std::mutex> l (mutex);
            ports.clear();
            copies.clear();
            volumes.clear();
            volumes["KIRU2UPDATE"] = (folder / "update").getFullPathName();
        }

        // The second look at the update drive is the one just before the copy: the change lands
        // there, the update's start written on the message thread as the service's posts are.
        std::atomic<int> updateLooks { 0 };
        juce::WaitableEvent changed;
        onVolumeLook = [&] (const juce::String& label)
        {
            // The label is tested first, so looks for the fallback volume are not counted. At the
            // first look nothing changes, and the engine sees a volume worth copying to.
            if (label != "KIRU2UPDATE" || ++updateLooks != 2)
                return;

            if (c.updateStarts)
            {
                // The engine's thread waits here until the message thread has written the flag.
                // The message loop has to be running meanwhile, which the waitUntil below sees to.
                juce::MessageManager::callAsync ([&] { firmware.setUpdateStarted (true); changed.signal(); });
                changed.wait (test::patienceMs);
            }
            else
            {
                // Locking here works because findVolumeByLabel calls the hook before it takes the
                // same mutex. Its own lookup then finds the volume gone.
                std::lock_guard<std::mutex> l (mutex);
                volumes.erase ("KIRU2UPDATE");
            }
        };

        cleanUps = 0;
        start();
        engine->setEnabled (true);
        ASSERT_TRUE (waitUntil ([&] { return cleanUps.load() >= 1; }));
        test::pumpMessages (50);

        // At least two, since the check goes on repeating after the copy has been given up.
        EXPECT_GE (updateLooks.load(), 2);
        EXPECT_TRUE (logs.contains (juce::String ("Bootloader mode detected; recovery firmware not copied: ") + c.reason));
        {
            std::lock_guard<std::mutex> l (mutex);
            EXPECT_TRUE (copies.empty());
        }

        // The hook's locals end with this case.
        engine.reset();
        // The hook refers to variables of this loop pass. It is removed after the engine has been
        // stopped, so no thread can be inside it or about to call it.
        onVolumeLook = nullptr;
    }
}

//==================================================================================================
// The MIDI link

TEST_F (EngineTest, AMidiTimeOutFailsTheActiveRequestAndIsNotCounted)
{
    KiruAppProperties app;
    app.attachExisting (applicationTree);
    // Set before start(), so that the engine comes up on the MIDI link and not on the serial one.
    app.setCommType (CommType::midiCommType);

    midiSystem->plugDevice ("Veltrano Kiru 2", "k");
    FakeMidiDevice device (*midiSystem, "k");
    MiniDevice answers;
    // Turned off later, so that the device still receives packets but gives no answers.
    bool answering = true;
    device.answer = [&] (const Bytes& payload, std::uint8_t) -> std::optional<Bytes>
    {
        if (! answering)
            return std::nullopt;
        return answers.answer (payload);
    };

    start ({ { KiruProtocol::kiruGroupState, 4 } });
    // A short interval, so that the transport runs through its retries and gives up quickly.
    engine->getMidiTransport().setRetryIntervalMs (20);
    engine->setEnabled (true);

    ASSERT_TRUE (waitUntil ([&] { return engine->getDeviceDetectionState() == State::waitingForOpenToComplete && engine->getMidiTransport().isOpen(); }))
        << recorder.describe();
    // Looks for the device at once rather than waiting for the transport to do it in its own time.
    engine->getMidiTransport().scanNow();
    ASSERT_TRUE (waitUntil ([&] { device.serve(); return engine->isConnected(); })) << recorder.describe();
    EXPECT_TRUE (transport->getOpens().empty()) << "the serial stand-in is never opened";

    // The poll goes unanswered: after the transport's retries its request fails, so its flag is
    // free again and the poll is asked for once more.
    answering = false;
    auto* flag = engine->inFlightOf (KiruProtocol::kiruGroupState, 4);
    // Each recorded packet is a pair of payload and sequence number. Resends have the same payload
    // as well, so this count says that the poll was sent but not how many requests were made.
    const auto countPolls = [&] { return std::count_if (device.getPackets().begin(), device.getPackets().end(),
                                                        [] (const auto& p) { return p.first == Bytes { 2, 3, 0, 4 }; }); };
    ASSERT_TRUE (waitUntil ([&] { device.serve(); return countPolls() >= 1; }));
    const auto firstSequence = std::find_if (device.getPackets().begin(), device.getPackets().end(),
                                             [] (const auto& p) { return p.first == Bytes { 2, 3, 0, 4 }; })->second;

    // A new sequence number on the same payload marks a new request. It can be made only after the
    // first one has failed and its in-flight flag has been cleared.
    ASSERT_TRUE (waitUntil ([&]
    {
        device.serve();
        for (const auto& p : device.getPackets())
            if (p.first == Bytes { 2, 3, 0, 4 } && p.second != firstSequence)
                return true;
        return false;
    })) << "the poll was asked for again with a new request";
    // Time-outs on MIDI do not add to the six in a row that end a serial connection, so the link
    // stays up with a silent device.
    EXPECT_EQ (engine->getConsecutiveTimeouts(), 0);
    EXPECT_TRUE (engine->isConnected());
    juce::ignoreUnused (flag);

    // A bulk transfer whose first piece times out is removed, not left to cross the next one.
    engine->setPollingEnabled (false);
    BulkTransferRecord push;
    push.type = TYPE_MODIFIER;
    push.blocks = { Bytes (10, 1) };
    engine->addBulkTransfer (std::move (push), {}, {}, "lost push");
    ASSERT_TRUE (waitUntil ([&] { device.serve(); return engine->getBulkTransferCount() == 0; }));
    EXPECT_TRUE (waitUntil ([&] { return logs.contains ("[critical comms error: queueBulkTransfer - done_error - command reported an error ]"); }));
}

//==================================================================================================
// Shutdown

namespace
{
    /** A serial stand-in whose own thread keeps reporting (a freed slot, a time-out) until it is
        destroyed, as a port's threads may while the engine is taken down around it. Each
        time-out the engine handles leaves a log line, so that a report reaching it shows. */
    class ReportingTransport : public VeltComm
    {
    public:
        ReportingTransport() : VeltComm (CommType::serialCommType) {}

        ~ReportingTransport() override
        {
            // The flag has to be set before the join, or the thread would go on reporting and the
            // join would not return.
            stopping = true;

            // The thread may not have been started, and joining one that is not running is an
            // error. Leaving out the join would be as bad: destroying a joinable std::thread ends
            // the program.
            if (reporter.joinable())
                reporter.join();
        }

        /** Starts reporting; call once the engine has installed its callbacks. */
        void startReporting()
        {
            reporter = std::thread ([this]
            {
                while (! stopping.load())
                {
                    notifyReady();

                    {
                        // The callback is tested and called under the lock, so that it cannot be
                        // taken away between the two steps.
                        const juce::ScopedLock sl (lock);
                        if (statusCallback)
                            statusCallback (VeltCommStatus::timeout, 7);
                    }

                    // Counted after both reports of a round, so a higher number means that a whole
                    // round has been delivered.
                    ++reports;
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
            });
        }

        void open() override                    {}
        // Not open and not ready, so the engine has no reason to send, and the traffic goes one
        // way, from the transport to the engine.
        bool isOpen() const override            { return false; }
        void close() override                   {}
        bool isReadyToSend() const override     { return false; }
        void setResponseReceived (std::uint8_t) override {}
        void sendPacket (const std::uint8_t*, std::uint16_t, std::uint8_t, bool, int) override {}

        std::atomic<int> reports { 0 };

    private:
        std::atomic<bool> stopping { false };
        std::thread reporter;
    };
}

TEST (EngineShutdownTest, ATransportStillReportingWhileTheEngineIsDestroyedNeverReachesItsStoppedThreads)
{
    // The transports outlive the engine's threads (they are destroyed last). A wake-up or event
    // from a transport thread in between must find the engine's doors shut, not a thread object
    // being destroyed; the ThreadSanitizer run of this suite reports the race otherwise.
    test::ScopedLogCapture logs;
    // Counts the log lines that name sequence number 7, the one ReportingTransport reports. Each
    // stands for a time-out that has reached the engine.
    const auto handledTimeOuts = [&]
    {
        int count = 0;
        for (const auto& line : logs.lines())
            if (line.contains ("Comm::packetTimedOut with sequence number: 7"))
                ++count;
        return count;
    };

    // Ten rounds, because whether a report falls into the shutdown depends on the timing of two
    // threads and one round could easily miss it.
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        CommOptions options;
        auto reporting = std::make_unique<ReportingTransport>();
        auto* transport = reporting.get();
        options.serialTransport = std::move (reporting);
        // No ports and no volumes: the engine is not enabled in this test, and the transport's
        // reports are its sole input.
        options.listSerialPorts = [] { return juce::StringArray(); };
        options.midiSystem = std::make_shared<FakeMidiSystem>();
        options.useMidiHub = false;
        options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
        options.cleanUpTempUpdateFolder = [] {};

        juce::ValueTree applicationTree { "PelundType" }, runtimeTree { "RuntimeRoot" };
        auto engine = std::make_unique<TestCommandLayer> (std::move (options));
        engine->start (applicationTree, runtimeTree);
        // The log runs on over the rounds, so the wait below asks for more lines than before and
        // not for one line.
        const auto handledBefore = handledTimeOuts();
        // Started after engine->start(), when the callbacks are in place.
        transport->startReporting();
        ASSERT_TRUE (test::pumpMessagesUntil ("the engine's handling of the reported time-out", [&] { return handledTimeOuts() > handledBefore; }))
            << "a running engine handles what the transport reports";

        // Stopped, the engine hears nothing more, however long the transport goes on.
        engine->stop();
        // Read after stop() has returned. From here the count must not move.
        const auto handledAtStop = handledTimeOuts();
        const auto reportsAtStop = transport->reports.load();
        // More than five further reports show that the transport is still busy, so an unchanged
        // count comes from the stopped engine and not from a silent transport.
        ASSERT_TRUE (test::pumpMessagesUntil ("the transport's reports after the stop", [&] { return transport->reports.load() > reportsAtStop + 5; }));
        // Destroys the engine while the reports are still coming in. The transport goes with it,
        // so `transport` must not be used after this line.
        engine.reset();
        EXPECT_EQ (handledTimeOuts(), handledAtStop);
    }
}
