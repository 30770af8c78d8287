// The protocol engine over pseudo-terminals against the independent Python device peer, with the
// real serial transport: detection, framing variants, polls, write batches, bulk transfers and
// their failures, time-outs, an unplug, and a switch to MIDI (on the scripted MIDI system) and
// back. Few sessions, so that the peers start few times: the main walk (detection, framing, polls,
// write batches, bulk transfers) is one session that its cases share.
//
// What the peer saw comes from its record at a barrier (harness/PeerSession.h); timing is checked
// only where the behaviour is timing (the poll periods), with wide tolerances.

#include "harness/BulkRecords.h"
#include "harness/DetectionRecorder.h"
#include "harness/FakeMidiDevice.h"
#include "harness/MiniDevice.h"
#include "harness/PeerSession.h"
#include "harness/TestCommandLayer.h"

#include "comm/protocol/BulkTransferHelper.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using State = DeviceDetectionState;

namespace
{
    juce::String hex (const Bytes& bytes)
    {
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    Bytes fromHex (const juce::String& text)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (text);
        return Bytes ((const std::uint8_t*) block.getData(), (const std::uint8_t*) block.getData() + block.getSize());
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    const TestCommandLayer::Poll currentPart { 3, 4 }, transportState { 7, 1 }, tempo { 7, 7 }, battery { 3, 15 };

    Bytes headOf (const TestCommandLayer::Poll& poll)
    {
        return { KiruProtocol::kiruCommandGet, poll.group, (std::uint8_t) (poll.id >> 8), (std::uint8_t) poll.id };
    }

    /** The engine under test on the peer's session: its command layer and trees, the ports it may
        list and the walk of its detection. */
    struct LinkSession : peerlink::Session
    {
        using Session::Session;

        void startEngine (std::vector<TestCommandLayer::Poll> high, std::vector<TestCommandLayer::Poll> low,
                          std::shared_ptr<FakeMidiSystem> midi = std::make_shared<FakeMidiSystem>())
        {
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);

            CommOptions options;
            options.listSerialPorts = [this] { std::lock_guard<std::mutex> l (mutex); return ports; };
            options.midiSystem = std::move (midi);
            options.useMidiHub = false;
            options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
            options.cleanUpTempUpdateFolder = [] {};

            engine = std::make_unique<TestCommandLayer> (std::move (options), std::move (high), std::move (low));
            engine->onDeviceDetectionState = recorder.callback();
            engine->start (applicationTree, runtimeTree);
            link.attachExisting (runtimeTree);
        }

        void setPorts (juce::StringArray newPorts)
        {
            std::lock_guard<std::mutex> l (mutex);
            ports = std::move (newPorts);
        }

        /** Lists these ports and waits until the engine is connected to the peer's device. */
        bool connectOver (juce::StringArray newPorts)
        {
            setPorts (std::move (newPorts));
            return connect (*engine, link);
        }

        int countInLog (const juce::String& text)
        {
            int n = 0;
            for (const auto& line : logs.lines())
                n += line.contains (text) ? 1 : 0;
            return n;
        }

        /** The engine's time-outs and failures run on its own clock; it logs them. */
        bool waitForLog (const juce::String& text, int occurrences = 1)
        {
            return test::pumpMessagesUntil ("the log to say \"" + text + "\"", [&] { return countInLog (text) >= occurrences; });
        }

        /** Holds the send queue: its entry starts and waits for `gate`. */
        void holdQueue (juce::WaitableEvent& gate)
        {
            engine->enqueue ([this, &gate] (SendQueueAction a)
            {
                if (a == SendQueueAction::start)
                {
                    gate.wait (test::patienceMs);
                    engine->resetActiveSendEvent();
                }
            }, "hold the queue", true);
        }

        bool waitForTransfersToEnd()
        {
            return test::pumpMessagesUntil ("the bulk transfers to end", [&] { return engine->getBulkTransferCount() == 0; });
        }

        int criticalErrors()    { return countInLog ("[critical comms error:"); }

        std::string describe (const PeerRecord& record = {}) const
        {
            return "states: " + recorder.describe() + "\n" + record.describe();
        }

        std::mutex mutex;
        juce::StringArray ports;
        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        DetectionRecorder recorder;
        CommProperties link;
        std::unique_ptr<TestCommandLayer> engine;
    };

    /** The link's main walk, shared by its cases: three silent ports and then the device are
        listed, and the device is found once; each case goes on over that link (each also runs
        alone, in a session of its own). */
    struct WalkSession : LinkSession
    {
        WalkSession()
        {
            for (int i = 0; i < 3; ++i)
            {
                silent.push_back (std::make_unique<DevicePeerProcess>());
                if (! silent.back()->start (folder / ("silent" + juce::String (i) + "/port"), { "--silent" }))
                {
                    failure = "a silent peer did not start: " + silent.back()->getLastError().toStdString();
                    return;
                }
            }

            for (const auto* command : { "value 3 4 02", "value 7 1 00", "value 7 7 2ee0", "value 3 15 55" })
            {
                if (! peer.command (command))
                {
                    failure = "the device peer did not take \"" + std::string (command) + "\"";
                    return;
                }
            }

            startEngine ({ currentPart, transportState, tempo }, { battery });

            // A request queued before any device answers goes out in the link's first framing.
            engine->enqueue ([this] (SendQueueAction a)
            {
                if (a == SendQueueAction::start)
                    engine->sendCommand (KiruProtocol::kiruCommandGet, { KiruProtocol::kiruGroupSystem, 0, KiruProtocol::kSystemParameterSerialNumber }, true, true, 0);
            }, "before connection", true);

            // An empty list first (detection passes over it on its own clock), then the three
            // silent ports in order and the device's.
            engine->setEnabled (true);
            if (! test::pumpMessagesUntil ("a second pass over the empty list", [&] { return recorder.count (State::getList) >= 2; }))
            {
                failure = "no second pass over the empty list; " + describe();
                return;
            }

            if (! connectOver ({ silent[0]->getPortPath(), silent[1]->getPortPath(), silent[2]->getPortPath(), peer.getPortPath() }))
            {
                failure = "the device was not found; " + describe (peer.sync());
                return;
            }

            first = settle();
            for (auto& p : silent)
                silentRecords.push_back (p->sync());
            silent.clear();
        }

        std::vector<std::unique_ptr<DevicePeerProcess>> silent;
        std::vector<PeerRecord> silentRecords;      // what the silent ports were sent
        PeerRecord first;                           // the device's, up to the connection
        std::string failure = "the device peer did not start";
    };

    class EndToEndLink : public peerlink::SharedSessionTest<WalkSession>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (session->connected) << session->failure;
            SharedSessionTest::SetUp();
        }

        WalkSession& rig = *session;
        std::unique_ptr<TestCommandLayer>& engine = rig.engine;
        CommProperties& link = rig.link;
        DetectionRecorder& recorder = rig.recorder;
    };

    class EndToEndTest : public testing::Test
    {
    protected:
        LinkSession rig;
        DevicePeerProcess& peer = rig.peer;
        std::unique_ptr<TestCommandLayer>& engine = rig.engine;
        CommProperties& link = rig.link;
        DetectionRecorder& recorder = rig.recorder;
    };
}
//==================================================================================================
// Detection: an empty list goes straight to the DFU check; then three silent ports are tried in
// order, then the peer's, which answers.
TEST_F (EndToEndLink, DetectionWalksAnEmptyListThenEveryPortInListOrder)
{
    const auto walk = recorder.getStates();
    ASSERT_GE (walk.size(), 4u);
    EXPECT_EQ (std::vector<State> (walk.begin(), walk.begin() + 4),
               (std::vector<State> { State::getList, State::startDfuCheck, State::checkDfuMode, State::getList }));

    EXPECT_EQ (link.getFirmwareVersion(), "2.0.11");
    EXPECT_EQ (link.getConnectedDeviceGeneration(), 2);
    EXPECT_EQ (engine->getLargestBlockSize(), 504);

    std::vector<double> firstFrameTimes;
    for (const auto& record : rig.silentRecords)
    {
        ASSERT_FALSE (record.frames().empty());
        firstFrameTimes.push_back (record.frames().front().time);
    }
    ASSERT_FALSE (rig.first.frames().empty());
    firstFrameTimes.push_back (rig.first.frames().front().time);
    EXPECT_TRUE (std::is_sorted (firstFrameTimes.begin(), firstFrameTimes.end())) << "ports tried in list order";
}

// The early request reached the first port in variant 1; every SystemInfo request, and every
// frame after the device answered, is variant 2.
TEST_F (EndToEndLink, RequestsTakeTheFirstFramingUntilADeviceAnswersAndTheSecondAfter)
{
    const auto firstSilent = rig.silentRecords.front().frames();
    ASSERT_FALSE (firstSilent.empty());
    EXPECT_EQ (firstSilent.front().variant, 1);
    EXPECT_EQ (firstSilent.front().payload, (Bytes { 2, 1, 0, 6 }));
    for (const auto& record : rig.silentRecords)
        for (const auto& frame : record.frames())
            if (frame.payload == Bytes { 2, 1, 0, 1 })
            {
                EXPECT_EQ (frame.variant, 2);
            }

    auto frames = rig.first.frames();
    for (const auto& frame : rig.settle().frames())
        frames.push_back (frame);
    ASSERT_FALSE (frames.empty());
    for (const auto& frame : frames)
        ASSERT_EQ (frame.variant, 2) << frame.raw;
    EXPECT_EQ (frames.front().payload, (Bytes { 2, 1, 0, 1 }));
}

// Polls: every 125 ms and every 1000 ms; a slow device is polled less often, never with two
// requests of one value in flight.
TEST_F (EndToEndLink, PollsKeepTheirPeriodsAndASlowDeviceHasOneRequestOfAValueInFlight)
{
    // The polls run on the engine's own clock: 2.5 s of them.
    test::pumpMessages (2500);
    const auto polled = rig.settle();

    const auto timesOf = [&] (const TestCommandLayer::Poll& poll)
    {
        std::vector<double> times;
        for (const auto& r : polled.requests (headOf (poll)))
            times.push_back (r.time);
        return times;
    };

    const auto intervalsOf = [] (const std::vector<double>& times)
    {
        std::vector<double> intervals;
        for (size_t i = 1; i < times.size(); ++i)
            intervals.push_back ((times[i] - times[i - 1]) * 1000.0);
        return intervals;
    };

    for (const auto& poll : { currentPart, transportState, tempo })
    {
        const auto times = timesOf (poll);
        EXPECT_GE (times.size(), 8u) << "about 20 expected in 2.5 s";
        const auto typical = median (intervalsOf (times));
        EXPECT_GT (typical, 60.0);
        EXPECT_LT (typical, 400.0) << "high-priority polls every 125 ms";
    }

    const auto batteryTimes = timesOf (battery);
    EXPECT_GE (batteryTimes.size(), 2u);
    EXPECT_LE (batteryTimes.size(), 6u);
    const auto batteryTypical = median (intervalsOf (batteryTimes));
    EXPECT_GT (batteryTypical, 600.0);
    EXPECT_LT (batteryTypical, 2000.0) << "low-priority polls every 1000 ms";

    // 1.5 s of polls to a device that answers each after 200 ms.
    ASSERT_TRUE (peer().command ("delay 200"));
    test::pumpMessages (1500);
    ASSERT_TRUE (peer().command ("delay 0"));
    const auto slow = rig.settle();
    const auto replies = slow.of ("reply");

    for (const auto& poll : { currentPart, transportState, tempo, battery })
    {
        const auto requests = slow.requests (headOf (poll));

        for (size_t i = 1; i < requests.size(); ++i)
        {
            const auto answered = std::any_of (replies.begin(), replies.end(), [&] (const PeerRecord::Event& r)
            {
                const auto t = (double) r["t"];
                return (int) r["seq"] == requests[i - 1].sequence && t <= requests[i].time && t >= requests[i - 1].time;
            });
            ASSERT_TRUE (answered) << "poll " << (int) poll.group << "/" << poll.id << ": request " << i
                                   << " went out before the one before it was answered";
        }
    }
}

// A burst of 1000 parameter writes to two parts leaves as a few full SETs per part.
TEST_F (EndToEndLink, ABurstOfAThousandWritesLeavesAsFullSetsPartByPart)
{
    juce::WaitableEvent gate;
    rig.holdQueue (gate);

    for (int i = 0; i < 500; ++i)
    {
        engine->queueAudioEngineSetCommand ((std::uint16_t) (0x5000 + i % 0x34), (std::uint8_t) i);
        engine->queueAudioEngineSetCommand ((std::uint16_t) (0x4000 + i % 0x80), (std::uint8_t) (255 - i % 256));
    }

    gate.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ("the write batches to leave",
                                          [&] { return ! engine->isWriteBatchScheduled (3) && ! engine->isWriteBatchScheduled (4); }));
    const auto record = rig.settle();

    const auto sets = record.requests ({ 3, 2 });
    ASSERT_EQ (sets.size(), 6u) << "three SETs per part of 500 writes";

    for (const std::uint8_t block : { 0x40, 0x50 })
    {
        std::vector<Bytes> writes;
        std::vector<size_t> counts;

        for (const auto& set : sets)
        {
            const auto& payload = set.payload;
            if (payload[2] != block)
                continue;

            counts.push_back ((payload.size() - 2) / 3);
            for (size_t i = 2; i + 2 < payload.size(); i += 3)
                writes.push_back ({ payload[i], payload[i + 1], payload[i + 2] });
        }

        EXPECT_EQ (counts, (std::vector<size_t> { 167, 167, 166 })) << "full packets but the last";
        ASSERT_EQ (writes.size(), 500u);

        for (int i = 0; i < 500; ++i)
        {
            const int address = block == 0x50 ? 0x5000 + i % 0x34 : 0x4000 + i % 0x80;
            const int value = block == 0x50 ? i % 256 : 255 - i % 256;
            ASSERT_EQ (writes[(size_t) i], (Bytes { (std::uint8_t) (address >> 8), (std::uint8_t) address, (std::uint8_t) value })) << i;
        }
    }

    // A part's packets leave back to back.
    std::vector<int> order;
    for (const auto& f : record.frames())
        if (f.startsWith ({ 3, 2 }))
            order.push_back (f.payload[2]);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_TRUE (order[i] == order[i - 1] || (i % 3) == 0) << "parts interleaved at " << i;
}

// Bulk transfers: a push of three blocks with a save step, a pull of three blocks, and a
// total-length-first pull of 1200 bytes.
TEST_F (EndToEndLink, BulkPushesAndPullsCarryTheirBlocks)
{
    const int errorsBeforeBulk = rig.criticalErrors();

    BulkTransferRecord push;
    push.type = TYPE_BEZIER;
    push.saveCommandId = KiruProtocol::kSystemParameterSaveModifiers;
    for (size_t size : { 512u, 300u, 200u })   // the device takes blocks of at most 512 bytes
    {
        Bytes block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = (std::uint8_t) (i * 13 + size);
        push.blocks.push_back (block);
    }
    const auto pushed = push.blocks;
    engine->addBulkTransfer (std::move (push), {}, {}, "push");
    ASSERT_TRUE (rig.waitForTransfersToEnd());
    const auto pushRecord = rig.settle();

    const auto rxBlocks = pushRecord.of ("rx-block");
    ASSERT_EQ (rxBlocks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((int) rxBlocks[i]["type"], TYPE_BEZIER);
        EXPECT_EQ (rxBlocks[i]["data"].toString(), hex (pushed[i])) << "block " << i;
    }
    const auto saves = pushRecord.of ("saved");
    ASSERT_EQ (saves.size(), 1u);
    EXPECT_EQ ((int) saves.front()["id"], KiruProtocol::kSystemParameterSaveModifiers);

    ASSERT_TRUE (peer().command ("tx-source 3 a1b2c3d4e5"));
    std::optional<BulkTransferRecord::Blocks> pulled;
    engine->addBulkTransfer (makePullRecord (TYPE_MR_SKR, { { 0 }, { 1 }, { 2 } }, false, [&] (auto blocks) { pulled = blocks; }), {}, {}, "pull");
    ASSERT_TRUE (rig.waitForTransfersToEnd());
    ASSERT_TRUE (pulled.has_value());
    EXPECT_EQ (*pulled, (BulkTransferRecord::Blocks { fromHex ("00a1b2c3d4e5"), fromHex ("01a1b2c3d4e5"), fromHex ("02a1b2c3d4e5") }));

    ASSERT_TRUE (peer().command ("tx-source-size 12 1200"));
    std::optional<BulkTransferRecord::Blocks> file;
    rig.settle();
    engine->addBulkTransfer (makePullRecord (TYPE_FILE_TRANSFER, { Bytes (8, 0) }, true, [&] (auto blocks) { file = blocks; }), {}, {}, "queueFileRead");
    ASSERT_TRUE (rig.waitForTransfersToEnd());
    ASSERT_TRUE (file.has_value());

    const auto lastChunkRequest = BulkTransferRecord::makeChunkRequest (196, 1004);
    std::vector<Bytes> chunkRequests;
    for (const auto& request : rig.settle().requests ({ 3, 1, 0, 4, 0, 0, 0, TYPE_FILE_TRANSFER }))
        if (const Bytes chunk (request.payload.begin() + 8, request.payload.end()); chunkRequests.empty() || chunkRequests.back() != chunk)
            chunkRequests.push_back (chunk);

    EXPECT_EQ (chunkRequests, (std::vector<Bytes> { Bytes (8, 0), BulkTransferRecord::makeChunkRequest (502, 0),
                                                    BulkTransferRecord::makeChunkRequest (502, 502), lastChunkRequest }));

    juce::MemoryOutputStream joined;
    BulkTransferHelper::writeFlaggedBlocks (*file, joined, 8);
    Bytes expected (1200);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = (std::uint8_t) (i % 251);
    EXPECT_EQ (Bytes ((const std::uint8_t*) joined.getData(), (const std::uint8_t*) joined.getData() + joined.getDataSize()), expected);
    EXPECT_EQ (rig.criticalErrors(), errorsBeforeBulk) << "no failure in the good transfers";
}

// Every failure of a bulk transfer ends it with its own critical comms error; the link works after
// them all.
TEST_F (EndToEndLink, EveryBulkFailureEndsItsTransferWithItsOwnCriticalError)
{
    // What the pulls answer when nothing fails (the same as the good transfers above set).
    ASSERT_TRUE (peer().command ("tx-source 3 a1b2c3d4e5"));
    ASSERT_TRUE (peer().command ("tx-source-size 12 1200"));

    enum Kind { plainPush, savedPush, plainPull, quietPull, chunkedPull };
    struct Failure { juce::StringArray commands; Kind kind; const char* text; };
    const Failure failures[] {
        { { "ack-error-for 1 4 12" },  plainPush,   "queueBulkTransfer - done_error - command reported an error" },
        { { "ack-error-for 1 5 13" },  plainPush,   "queueProcessBulkTransfer -> SendQueueAction::done_error" },
        { { "get-error-for 1 10 2" },  plainPush,   "queueGetRxStatus -> SendQueueAction::done_error" },
        { { "rx-result 1" },           plainPush,   "queueGetRxStatus -> rxStatus == RX_OP_FAILED" },
        { { "rx-processing -1" },      plainPush,   "queueGetRxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()" },
        { { "ack-error-for 1 8 2" },   savedPush,   "queueBulkProcessSaveCommand -> SendQueueAction::done_error" },
        { { "get-error-for 1 8 2" },   savedPush,   "queueGetSaveStatusFlag -> SendQueueAction::done_error" },
        { { "save-result 1" },         savedPush,   "queueGetSavStatusFlag -> saveStatusFlag == FLASH_SAVE_FAIL" },
        { { "save-processing -1" },    savedPush,   "queueGetSaveStatusFlag -> bulkTransferWatchdogTimer.hasTimedOut ()" },
        { { "save-result 3" },         savedPush,   "queueGetSaveStatusFlag -> unknown saveStatusFlag result3" },
        { { "ack-error-for 1 17 13" }, plainPull,   "queueProcessBulkTransfer -> SendQueueAction::done_error" },
        { { "get-error-for 1 18 2" },  plainPull,   "getTxStatus -> SendQueueAction::done_error" },
        { { "tx-result 1" },           plainPull,   "queueGetTxStatus -> txStatus == TX_OP_FAILED" },
        { { "tx-result 1" },           quietPull,   nullptr },
        { { "tx-processing -1" },      plainPull,   "queueGetTxStatus -> bulkTransferWatchdogTimer.hasTimedOut ()" },
        { { "get-error-for 1 16 2" },  plainPull,   "queueGetTxBulkTransferData -> SendQueueAction::done_error" },
        { { "tx-first 0102" },         chunkedPull, "queueGetTxBulkTransferData -> total length missing: 2 bytes received" },
        { { "tx-first ffffffff0000000000000000" }, chunkedPull, "queueGetTxBulkTransferData -> total length 4294967295 is above the limit of 67108864" },
        { { "tx-endless" },            chunkedPull, "queueGetTxBulkTransferData -> the device sent more data than was asked for" },
    };

    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.text != nullptr ? f.text : "quiet pull");
        for (const auto& command : f.commands)
            ASSERT_TRUE (peer().command (command));

        const int before = f.text != nullptr ? rig.countInLog ("[critical comms error: " + juce::String (f.text) + " ]") : 0;
        const int errorsBefore = rig.criticalErrors();
        bool completed = false;

        BulkTransferRecord record;
        record.type = f.kind == chunkedPull ? (std::uint16_t) TYPE_FILE_TRANSFER : (std::uint16_t) TYPE_MODIFIER;
        record.isPull = f.kind == plainPull || f.kind == quietPull || f.kind == chunkedPull;
        record.chunked = f.kind == chunkedPull;
        record.txFailureAllowed = f.kind == quietPull;
        record.saveCommandId = f.kind == savedPush ? (std::uint16_t) KiruProtocol::kSystemParameterSaveModifiers : BulkTransferRecord::noSaveCommand;
        record.blocks = { record.isPull ? Bytes (8, 0) : Bytes (100, 7) };
        record.onComplete = [&] (auto) { completed = true; };
        engine->addBulkTransfer (std::move (record), {}, {}, "failing");

        ASSERT_TRUE (rig.waitForTransfersToEnd()) << "the failed transfer is removed";
        EXPECT_FALSE (completed);

        if (f.text != nullptr)
        {
            EXPECT_TRUE (rig.waitForLog ("[critical comms error: " + juce::String (f.text) + " ]", before + 1));
        }
        else
        {
            rig.settle();
            EXPECT_EQ (rig.criticalErrors(), errorsBefore) << "a pull allowed to fail ends quietly";
        }

        ASSERT_TRUE (peer().command ("reset-bulk"));
        ASSERT_TRUE (peer().command ("clear-errors"));
    }

    // The link still works after them all.
    std::optional<BulkTransferRecord::Blocks> pulled;
    engine->addBulkTransfer (makePullRecord (TYPE_MR_SKR, { { 9 } }, false, [&] (auto blocks) { pulled = blocks; }), {}, {}, "after the failures");
    ASSERT_TRUE (rig.waitForTransfersToEnd());
    ASSERT_TRUE (pulled.has_value());
    EXPECT_EQ (*pulled, (BulkTransferRecord::Blocks { fromHex ("09a1b2c3d4e5") }));
}

//==================================================================================================
TEST_F (EndToEndTest, SixTimeOutsInARowDisconnectAndAnUnplugResetsTheLink)
{
    ASSERT_TRUE (rig.started) << peer.getLastError();
    ASSERT_TRUE (peer.command ("value 3 4 02"));
    rig.startEngine ({ currentPart }, {});
    ASSERT_TRUE (rig.connectOver ({ peer.getPortPath() })) << rig.describe (peer.sync());

    // Silent: each poll times out after the transport's resends; the sixth in a row disconnects.
    ASSERT_TRUE (peer.command ("silent"));
    ASSERT_TRUE (rig.waitForLog ("Comm::packetTimedOut with sequence number:", 5));
    EXPECT_TRUE (engine->isConnected()) << "five time-outs do not disconnect";
    ASSERT_TRUE (rig.waitForLog ("[critical comms error: USB timeout error, disconnecting ]")) << rig.describe();
    EXPECT_EQ (rig.countInLog ("Comm::packetTimedOut with sequence number:"), 5) << "the sixth is not passed on";
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to be reset", [&] { return link.getConnectedStatus() == ConnectionStatus::notConnected; }));

    // Answering again, the device is found again on the next pass. The count is taken while the
    // device is still silent: a pending resend may be answered at once.
    const auto connections = recorder.count (State::connected);
    ASSERT_TRUE (peer.command ("answer"));
    ASSERT_TRUE (test::pumpMessagesUntil ("the device to be found again", [&]
    {
        return recorder.count (State::connected) > connections && link.getHardwareSerialNumber() == peerlink::serial;
    })) << rig.describe();

    // Unplugged: the link state is reset and detection starts over from the first port.
    std::vector<ConnectionStatus> statuses;
    CommProperties listener;
    listener.attachExisting (rig.runtimeTree);
    listener.setListening (true);
    listener.onConnectedStatus = [&] (ConnectionStatus s) { statuses.push_back (s); };

    const auto before = recorder.getStates().size();
    peer.unplug();
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to be reset", [&]
    {
        return link.getConnectedStatus() == ConnectionStatus::notConnected && link.getFirmwareVersion() == "-.-.-";
    }));
    EXPECT_EQ (link.getHardwareSerialNumber(), "---------");
    EXPECT_NE (std::find (statuses.begin(), statuses.end(), ConnectionStatus::notConnected), statuses.end()) << "listeners hear the reset";

    FirmwareUpdateProperties firmware;
    firmware.attachExisting (rig.runtimeTree);
    EXPECT_TRUE (firmware.getSerialPortName().isEmpty());

    ASSERT_TRUE (test::pumpMessagesUntil ("detection to start over", [&]
    {
        return recorder.count (State::startDfuCheck) >= 1 && recorder.getStates().size() > before + 3;
    })) << rig.describe();
    const auto states = recorder.getStates();
    const std::vector<State> after (states.begin() + (std::ptrdiff_t) before, states.end());
    ASSERT_GE (after.size(), 3u);
    EXPECT_EQ (std::vector<State> (after.begin(), after.begin() + 3),
               (std::vector<State> { State::getList, State::tryCurrentPort, State::waitingForOpenToComplete }));
}

//==================================================================================================
TEST_F (EndToEndTest, TheLinkSwitchesToMidiAndBack)
{
    ASSERT_TRUE (rig.started) << peer.getLastError();

    auto midi = std::make_shared<FakeMidiSystem>();
    midi->plugDevice ("Veltrano Kiru 2", "k");
    FakeMidiDevice midiDevice (*midi, "k");
    MiniDevice answers;
    midiDevice.answer = [&] (const Bytes& payload, std::uint8_t) { return answers.answer (payload); };

    rig.startEngine ({}, {}, midi);
    ASSERT_TRUE (rig.connectOver ({ peer.getPortPath() }));
    ASSERT_FALSE (rig.settle().requests().empty());

    KiruAppProperties app;
    app.attachExisting (rig.applicationTree);

    // To MIDI: the serial port is closed, then the MIDI transport opens and the device answers.
    app.setCommType (CommType::midiCommType);
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to switch to MIDI", [&]
    {
        midiDevice.serve();
        return engine->isConnected() && ! engine->isSerialLink() && link.getConnectedStatus() == ConnectionStatus::connected
            && link.getFirmwareVersion() == "1.2.3";
    })) << rig.describe();

    const auto walk = recorder.getStates();
    const auto switchStart = std::find (walk.begin(), walk.end(), State::startingCommsSwitch);
    ASSERT_NE (switchStart, walk.end());
    EXPECT_EQ (std::vector<State> (switchStart, walk.end()),
               (std::vector<State> { State::startingCommsSwitch, State::waitingForCommsSwitchClose, State::openingNewComms,
                                     State::waitingForOpenToComplete, State::waitingForSystemInfo, State::connected }));
    EXPECT_TRUE (test::pumpMessagesUntil ("the serial number over MIDI", [&] { midiDevice.serve(); return link.getHardwareSerialNumber() == peerlink::serial; }));
    // The serial port closed before MIDI opened: the peer's half of the barrier is all there is
    // (the link's marker would wait for the scripted MIDI device). Requests, not frames: a resend
    // of a request answered before the switch may still reach the peer.
    const auto overMidi = peer.sync();
    EXPECT_TRUE (overMidi.requests().empty()) << "nothing more over the serial port\n" << overMidi.describe();

    // And back: MIDI closes, detection walks the serial ports again and finds the peer.
    const auto connections = recorder.count (State::connected);
    app.setCommType (CommType::serialCommType);
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to switch back to the serial port", [&]
    {
        midiDevice.serve();
        return recorder.count (State::connected) > connections && engine->isSerialLink();
    })) << rig.describe();
    EXPECT_FALSE (rig.settle().requests().empty());
    EXPECT_FALSE (midi->isOpen ("out-k")) << "the MIDI ports are closed";
}

//==================================================================================================
TEST_F (EndToEndTest, TheProbePrintsDetectionConnectionVersionSerialNumberAndErrors)
{
    // A device announcing a packet too small to use is refused (and reported), then abandoned.
    DevicePeerProcess unusable;
    ASSERT_TRUE (unusable.start (rig.folder / "unusable/port", { "--largest-packet", "8" })) << unusable.getLastError();
    ASSERT_TRUE (rig.started) << peer.getLastError();
    ASSERT_TRUE (peer.command ("value 3 15 40"));

    const auto list = (rig.folder / "missing").getFullPathName() + ":" + unusable.getPortPath() + ":" + peer.getPortPath();
    ::setenv ("SOLVANE_SERIAL_PORTS", list.toRawUTF8(), 1);
    // The probe runs for a fixed time on its own clock: the walk (a refused open, the unusable
    // port's resends for about 1.5 s, then the device) must fit it on a loaded machine too, and the
    // connection must outlast the five seconds after which an idle link counts as stalled.
    const auto result = test::runProcess ({ SOLVANE_COMM_PROBE, "--seconds", "12" });
    ::unsetenv ("SOLVANE_SERIAL_PORTS");

    ASSERT_EQ (result.exitCode, 0) << result.output;
    for (const auto* line : { "detection DeviceDetectionState::tryNextPort", "detection DeviceDetectionState::connected",
                              "critical comms error: Unusable SystemInfo largest packet size: 8",
                              "connectedStatus 1", "firmwareVersion 2.0.11", "hardwareSerialNumber K2A0001234" })
        EXPECT_TRUE (result.output.contains (line)) << line << "\n" << result.output;

    // Its one poll keeps a link with nothing else to say from being judged stalled.
    EXPECT_FALSE (result.output.contains ("Comms has stalled")) << result.output;
    EXPECT_EQ (result.output.indexOf ("detection DeviceDetectionState::connected"),
               result.output.lastIndexOf ("detection DeviceDetectionState::connected")) << result.output;
    // The probe has ended: the peer's half of the barrier is all there is.
    EXPECT_GE (peer.sync().gets ("State", 15).size(), 4u) << "the battery, once a second";

    EXPECT_LT (result.output.indexOf ("Unusable SystemInfo"), result.output.indexOf ("detection DeviceDetectionState::connected"));
    EXPECT_LT (result.output.indexOf ("detection DeviceDetectionState::connected"), result.output.indexOf ("hardwareSerialNumber"));

    const auto badArguments = test::runProcess ({ SOLVANE_COMM_PROBE, "--seconds" });
    EXPECT_EQ (badArguments.exitCode, 2);
}
