// The second-generation command layer end to end: PelundComm over a socat pseudo-terminal pair
// against the Python device peer, which is written from the protocol and not from this code. The
// connect list and the polls, a full song pull, settings read back by a fresh layer, a burst of
// patch edits, a file written and read back, a listing, a failed open, a read that fails after
// its first piece, and an unplug in the middle of a song pull with the reconnection after it.
//
// Each test has a peer and a layer of its own. Waits pump the message loop (the device tree is
// written there) with generous deadlines; nothing is timed.

#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "harness/SendQueueGate.h"
#include "support/TestHelpers.h"

#include "device/commands/Kiru_PatchFuncs.h"
#include "device/commands/PelundComm.h"

#include "content/Base64Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    /** One request as the peer saw it: [command][group][id hi][id lo][data]. */
    struct Frame
    {
        int command = 0, group = 0, id = 0;
        Bytes data;

        bool isGet (int g, int i) const     { return command == 2 && group == g && id == i; }
        bool isSet (int g, int i) const     { return command == 3 && group == g && id == i; }
    };

    Frame frameOf (const DevicePeerProcess::Event& event)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (peerEvent::payload (event));
        const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
        Frame frame;

        if (bytes.getSize() >= 4)
        {
            frame.command = p[0];
            frame.group = p[1];
            frame.id = p[2] << 8 | p[3];
            frame.data.assign (p + 4, p + bytes.getSize());
        }

        return frame;
    }

    using GroupId = std::pair<int, int>;

    /** The ten polled values. */
    const std::set<GroupId> polledValues { { 1, 3 }, { 7, 1 }, { 7, 7 }, { 3, 20 }, { 2, 0x5010 }, { 2, 0x5008 },
                                           { 2, 0x5018 }, { 2, 0x5000 }, { 3, 15 }, { 7, 8 } };

    /** Polled values no download asks for: seen while polling is on, never while it is off. */
    const std::set<GroupId> pollOnlyValues { { 1, 3 }, { 7, 1 }, { 3, 15 }, { 7, 8 } };

    /** The requests of the connect list, in order. */
    std::vector<GroupId> connectList()
    {
        std::vector<GroupId> list { { 1, 6 }, { 3, 21 }, { 3, 32 }, { 3, 13 }, { 1, 21 }, { 3, 14 }, { 3, 12 }, { 1, 20 },
                                    { 3, 29 }, { 3, 18 }, { 3, 19 } };
        // Drums, Bass, Chords, Lead: quantize, delay (not Drums), reverb, tuning, preset name.
        list.insert (list.end(), { { 7, 6 }, { 2, 0x5019 }, { 3, 11 }, { 3, 28 } });
        list.insert (list.end(), { { 7, 5 }, { 2, 0x5013 }, { 2, 0x5012 }, { 3, 10 }, { 3, 27 } });
        list.insert (list.end(), { { 7, 4 }, { 2, 0x500B }, { 2, 0x500A }, { 3, 9 }, { 3, 26 } });
        list.insert (list.end(), { { 7, 3 }, { 2, 0x5003 }, { 2, 0x5002 }, { 3, 8 }, { 3, 25 } });
        return list;
    }

    /** Records what the message thread hears of some properties of the device tree. */
    struct TreeRecorder : juce::ValueTree::Listener
    {
        explicit TreeRecorder (juce::ValueTree treeToWatch) : tree (treeToWatch)    { tree.addListener (this); }
        ~TreeRecorder() override                                                    { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override
        {
            if (changed != tree)
                return;

            if (id.toString() == "progressMessage")
                progress.add (changed[id].toString());
            else if (id.toString() == "songPullComplete")
                ++songPullCompletions;
        }

        juce::ValueTree tree;
        juce::StringArray progress;
        int songPullCompletions = 0;
    };

    class CommandLayerPeerTest : public testing::Test
    {
    protected:
        CommandLayerPeerTest()
        {
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);
            linkFolder.createDirectory();
        }

        ~CommandLayerPeerTest() override
        {
            // The layer first: it closes its end while the peer still serves the other.
            stopLayer();
        }

        bool startPeer (const juce::StringArray& commands = {})
        {
            peer.reset();
            peer = std::make_unique<DevicePeerProcess>();

            if (! peer->start (linkFolder, { "--store", store.getFullPathName() }))
                return false;

            for (const auto& line : commands)
                if (! peer->command (line))
                    return false;

            return true;
        }

        /** A layer on a fresh device tree, connected to the peer. */
        void startLayer()
        {
            stopLayer();
            runtimeTree = juce::ValueTree ("RuntimeRoot");

            layer = std::make_unique<PelundComm> (peerLinkOptions (peer->getPortPath()));
            layer->onFileReadStored = [this] (const juce::File&, const PelundComm::ReadOutcome& outcome)
            {
                const std::lock_guard<std::mutex> l (outcomeLock);
                readOutcomes.push_back (outcome);
            };
            layer->start (applicationTree, runtimeTree);
            link.attachExisting (runtimeTree);
            view.attachExisting (runtimeTree.getChildWithName (KiruDeviceProperties::Ids::treeType));
            ASSERT_TRUE (view.isBound());
            layer->setEnabled (true);
            ASSERT_TRUE (waitUntil ([this] { return isConnected(); }, 60000)) << "the layer did not connect to the peer";
        }

        void stopLayer()
        {
            layer.reset();
        }

        bool isConnected()
        {
            return link.getConnectedStatus() == ConnectionStatus::connected && link.getHardwareSerialNumber() == "K2A0001234";
        }

        static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
        {
            return test::pumpMessagesUntil (condition, timeoutMs);
        }

        /** Nothing queued, active or transferring, and what was posted on the way has landed. */
        bool waitForIdle (int timeoutMs = 60000)
        {
            const bool idle = waitUntil ([this]
            {
                return layer->getSendQueueSize() == 0 && ! layer->isSendEventActiveNow() && layer->getBulkTransferCount() == 0;
            }, timeoutMs);
            test::pumpMessages (50);
            return idle;
        }

        /** Waits for the peer to see a request matching `matches` (after the first `from` frames). */
        bool waitForFrame (const std::function<bool (const Frame&)>& matches, int timeoutMs = 30000)
        {
            return peer->waitForEvents ("frame", 1, timeoutMs, [&] (const DevicePeerProcess::Event& e) { return matches (frameOf (e)); });
        }

        std::vector<Frame> frames() const
        {
            std::vector<Frame> all;

            for (const auto& e : peer->getEvents ("frame"))
                all.push_back (frameOf (e));

            return all;
        }

        int countLogLines (const juce::String& text)    { return logs.count (text); }

        /** The GETs the peer saw of values the connect list asks for, in order. */
        std::vector<GroupId> connectListRequests() const
        {
            const auto list = connectList();
            const std::set<GroupId> asked (list.begin(), list.end());
            std::vector<GroupId> requests;

            for (const auto& f : frames())
                if (f.command == 2 && asked.count ({ f.group, f.id }) > 0)
                    requests.push_back ({ f.group, f.id });

            return requests;
        }

        std::vector<PelundComm::ReadOutcome> outcomes()
        {
            const std::lock_guard<std::mutex> l (outcomeLock);
            return readOutcomes;
        }

        test::ScopedLogCapture logs;
        test::ScopedTestFolder folder;
        juce::File linkFolder = folder / "link";
        juce::File store = folder / "store";
        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        CommProperties link;
        KiruDeviceProperties view;      // another owner of the device tree, as a view or the song manager is
        std::unique_ptr<DevicePeerProcess> peer;
        std::unique_ptr<PelundComm> layer;

        std::mutex outcomeLock;
        std::vector<PelundComm::ReadOutcome> readOutcomes;
    };

    Bytes randomBytes (size_t size, int seed)
    {
        Bytes data (size);
        juce::Random random (seed);

        for (auto& b : data)
            b = (std::uint8_t) random.nextInt (256);

        return data;
    }

    bool sameFiles (const juce::File& a, const juce::File& b)
    {
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }
}

//==================================================================================================
TEST_F (CommandLayerPeerTest, ConnectingRunsTheConnectListInOrderAndThenEveryPoll)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); })) << "the connect list's last request";

    const auto expected = connectList();
    const auto requests = connectListRequests();
    EXPECT_NE (std::search (requests.begin(), requests.end(), expected.begin(), expected.end()), requests.end())
        << "the connect list's requests, in order";

    // After the list every one of the ten polls is asked, the low-priority ones too.
    const auto listEnd = peer->getEvents ("frame").size();
    for (const auto& polled : polledValues)
    {
        EXPECT_TRUE (waitUntil ([&]
        {
            const auto all = frames();
            for (size_t i = listEnd; i < all.size(); ++i)
                if (all[i].isGet (polled.first, polled.second))
                    return true;
            return false;
        })) << "poll " << polled.first << "/" << polled.second;
    }

    // The replies landed in the tree: the peer's fresh settings.
    EXPECT_TRUE (waitUntil ([&] { return view.getBatteryChargePercent() == 85; })) << "the battery poll";
    EXPECT_EQ (view.getSongName(), "Untitled Song");
    EXPECT_EQ (view.getPitchBendRange(), 2);
    EXPECT_EQ (view.getModeTuning (KiruMode::Bass), "36, 38, 40, 41, 43, 45, 47, 48");
    EXPECT_EQ (view.getModePresetName (KiruMode::Chords), "Chords Default");
    EXPECT_FLOAT_EQ (view.getTempo(), 120.0f);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, ASongPullDownloadsEveryModeWithItsProgressAndPollsOnlyAfterItsEnd)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); }));
    ASSERT_TRUE (waitForIdle());

    TreeRecorder recorder (view.getTree());
    KiruDeviceProperties::requestSongPull (view.getTree());
    ASSERT_TRUE (waitUntil ([&] { return recorder.songPullCompletions > 0; }, 240000)) << "songPullComplete";

    EXPECT_EQ (recorder.progress, juce::StringArray ({ "Downloading Lead", "Downloading Bass", "Downloading Chords", "Downloading Drums" }));
    EXPECT_EQ (recorder.songPullCompletions, 1);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0) << logs.lines().joinIntoString ("\n");

    // The peer's frames: the lock, the whole download, the unlock; no poll in between, and the
    // polls come back after the unlock.
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (1, 3); }, 30000));
    ASSERT_TRUE (waitUntil ([&]
    {
        const auto all = frames();
        const auto unlock = std::find_if (all.begin(), all.end(), [] (const Frame& f) { return f.isSet (1, 14) && f.data == Bytes { 0 }; });
        return unlock != all.end() && std::any_of (unlock, all.end(), [] (const Frame& f) { return f.isGet (1, 3); });
    })) << "polls after the unlock";

    const auto all = frames();
    const auto lock = std::find_if (all.begin(), all.end(), [] (const Frame& f) { return f.isSet (1, 14) && f.data == Bytes { 1 }; });
    ASSERT_NE (lock, all.end());
    const auto unlock = std::find_if (lock, all.end(), [] (const Frame& f) { return f.isSet (1, 14) && f.data == Bytes { 0 }; });
    ASSERT_NE (unlock, all.end());
    const auto stop = std::find_if (lock, unlock, [] (const Frame& f) { return f.isSet (7, 2) && f.data == Bytes { 6 }; });
    ASSERT_NE (stop, unlock) << "transport command 6 opens the download";
    EXPECT_EQ (std::count_if (lock, unlock, [] (const Frame& f) { return f.isSet (7, 2); }), 1) << "one stop for the whole song";

    // A poll the timer had already started may slip in before the first download request.
    for (auto f = stop + 1; f != unlock; ++f)
        EXPECT_EQ (pollOnlyValues.count ({ f->group, f->id }), 0u) << "a poll during the download: " << f->group << "/" << f->id;

    // Per mode in the order Lead, Bass, Chords, Drums: volume first, tuning last; Drums has no delay.
    std::vector<int> volumeOrder, tuningOrder, delays;
    for (auto f = stop; f != unlock; ++f)
    {
        if (f->command == 2 && f->group == 2 && (f->id == 0x5000 || f->id == 0x5010 || f->id == 0x5008 || f->id == 0x5018))
            volumeOrder.push_back (f->id);
        if (f->command == 2 && f->group == 3 && f->id >= 8 && f->id <= 11)
            tuningOrder.push_back (f->id);
        if (f->command == 2 && f->group == 2 && (f->id == 0x5003 || f->id == 0x5013 || f->id == 0x500B))
            delays.push_back (f->id);
    }
    EXPECT_EQ (volumeOrder, (std::vector<int> { 0x5000, 0x5010, 0x5008, 0x5018 }));
    EXPECT_EQ (tuningOrder, (std::vector<int> { 8, 10, 9, 11 }));
    EXPECT_EQ (delays, (std::vector<int> { 0x5003, 0x5013, 0x500B }));

    // What the peer holds is in the tree. Its patch byte k of block i is (3k + 17i) mod 256, its
    // record r of a part p holds the bytes (31r + 7p + k) mod 256.
    int patchRows = 0;
    for (const auto& row : Kiru_PatchFuncs::parameterAddresses())
    {
        if (! row.readBack || row.target != Kiru_PatchFuncs::PatchTarget::chordsSynth)
            continue;

        const int offset = row.address & 0xFFF, block = (row.address >> 12) - 1;
        EXPECT_EQ ((int) view.getSynthPatch (KiruMode::Chords).getTree()[row.name], (3 * offset + 17 * block) & 0xFF) << row.name;
        ++patchRows;
    }
    EXPECT_GT (patchRows, 80);

    const auto expectRecords = [] (const KiruDeviceProperties::TextList& texts, size_t count, size_t size, int part)
    {
        ASSERT_EQ (texts.size(), count);
        for (size_t r = 0; r < count; ++r)
        {
            Bytes expected (size);
            for (size_t k = 0; k < size; ++k)
                expected[k] = (std::uint8_t) ((r * 31 + (size_t) part * 7 + k) & 0xFF);
            EXPECT_EQ (Base64Text::decode (texts[r]), expected) << "record " << r;
        }
    };
    expectRecords (view.getSeekerRecords (KiruMode::Lead), 8, 28, 0);
    expectRecords (view.getModifierRecords (KiruMode::Drums), 2, 177, 3);
    EXPECT_EQ (Base64Text::decode (view.getBezierCurves (KiruMode::Bass)), Bytes (256, 0));
}

TEST_F (CommandLayerPeerTest, SettingsSentThroughTheTreeAreReadBackByAFreshLayer)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); }));
    ASSERT_TRUE (waitForIdle());

    const auto name = juce::String::fromUTF8 ("Abend am Fl\xc3\xbcss");
    view.setSongName (name);
    view.setTempo (97.25f);
    view.setPitchBendRange (12);
    view.setRootNote (5);
    view.setScale (3);
    view.setVibration (false);
    view.setSpeakerEnable (false);
    view.setMetronomeMode (2);
    view.setMidiMode (1);
    view.setModeTuning (KiruMode::Bass, "40, 42, 44, 300", false);
    view.setModePresetName (KiruMode::Lead, "Glass Lead");
    view.setVolume (KiruMode::Chords, 77);
    view.setReverb (KiruMode::Drums, 33);

    // The last of them reached the peer (the mixer batch goes out with the next dequeue).
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isSet (3, 25); }));
    ASSERT_TRUE (waitForIdle());

    // A second layer on a fresh tree reads it all from the device: the connect list, then the polls.
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitUntil ([&] { return view.getModePresetName (KiruMode::Lead) == "Glass Lead" && view.getVolume (KiruMode::Chords) == 77; }));
    ASSERT_TRUE (waitUntil ([&] { return view.getTempo() == 97.25f; }));

    EXPECT_EQ (view.getSongName(), name);
    EXPECT_EQ (view.getPitchBendRange(), 12);
    EXPECT_EQ (view.getRootNote(), 5);
    EXPECT_EQ (view.getScale(), 3);
    EXPECT_FALSE (view.getVibration());
    EXPECT_FALSE (view.getSpeakerEnable());
    EXPECT_EQ ((int) view.getMetronomeMode(), 2);
    EXPECT_EQ ((int) view.getMidiMode(), 1);
    EXPECT_EQ (view.getModeTuning (KiruMode::Bass), "40, 42, 44, 44") << "300 is sent as its low byte";
    EXPECT_EQ (view.getReverb (KiruMode::Drums), 33);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, ABurstOfPatchEditsGoesOutInAsFewPacketsAsTheLargestPayloadAllows)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); }));
    layer->setPollingEnabled (false);
    ASSERT_TRUE (waitForIdle());

    // Two rounds over every sent parameter of the Chords synth patch while the queue is held.
    std::vector<const Kiru_PatchFuncs::ParameterAddress*> rows;
    for (const auto& row : Kiru_PatchFuncs::parameterAddresses())
        if (row.target == Kiru_PatchFuncs::PatchTarget::chordsSynth)
            rows.push_back (&row);
    ASSERT_GT (rows.size(), 90u);

    const auto framesBefore = frames().size();
    juce::WaitableEvent gate;
    holdSendQueue (*layer, gate, 30000);

    std::vector<std::pair<int, int>> edits;     // (address, value) in the order they were made
    auto patch = view.getSynthPatch (KiruMode::Chords).getTree();
    for (int round = 0; round < 2; ++round)
    {
        for (const auto* row : rows)
        {
            auto value = (row->address * 7 + round * 101 + 1) & 0xFF;
            if ((int) patch[row->name] == value)
                value = (value + 1) & 0xFF;     // an unchanged value is no edit
            patch.setProperty (row->name, value, nullptr);
            edits.push_back ({ row->address, value });
        }
    }

    gate.signal();
    ASSERT_TRUE (waitForIdle());
    ASSERT_TRUE (waitUntil ([&]
    {
        size_t writes = 0;
        const auto all = frames();
        for (size_t i = framesBefore; i < all.size(); ++i)
            if (all[i].command == 3 && all[i].group == 2)
                writes += (all[i].data.size() + 2) / 3;
        return writes >= edits.size();
    }));

    // SET [2][address hi][address lo][value]... : the frame's id is the first address.
    std::vector<std::pair<int, int>> sent;
    std::vector<size_t> packetWrites;
    const auto all = frames();
    for (size_t i = framesBefore; i < all.size(); ++i)
    {
        const auto& f = all[i];
        if (f.command != 3 || f.group != 2 || f.data.empty())
            continue;

        ASSERT_EQ (f.data.size() % 3, 1u);
        sent.push_back ({ f.id, f.data[0] });
        for (size_t k = 1; k + 2 < f.data.size(); k += 3)
            sent.push_back ({ f.data[k] << 8 | f.data[k + 1], f.data[k + 2] });
        packetWrites.push_back ((f.data.size() + 2) / 3);
    }

    EXPECT_EQ (sent, edits) << "every edit once, in order";
    const size_t perPacket = (size_t) (layer->getLargestBlockSize() - 1) / 3;
    const size_t expectedPackets = (edits.size() + perPacket - 1) / perPacket;
    ASSERT_EQ (packetWrites.size(), expectedPackets);
    for (size_t p = 0; p + 1 < packetWrites.size(); ++p)
        EXPECT_EQ (packetWrites[p], perPacket) << "packet " << p << " is full";
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, AFileWrittenAndReadBackIsTheSameAndItsCrcIsCrcmods)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForIdle());

    const auto data = randomBytes (100 * 1024, 1216);
    const auto original = folder / "random.bin";
    ASSERT_TRUE (original.replaceWithData (data.data(), data.size()));

    layer->queueOpenFileForWrite ("/Songs", "random.bin");
    layer->queueFileWrite (data);
    layer->queueFileClose();
    ASSERT_TRUE (waitForIdle (120000));
    EXPECT_TRUE (sameFiles (original, store.getChildFile ("Songs/random.bin"))) << "the file the peer wrote";

    const auto copy = (folder / "copy").getChildFile ("random.bin");
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    layer->getDeviceProperties().setFileReadLocalFile (copy.getFullPathName());
    layer->queueOpenFileForRead ("/Songs", "random.bin");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (waitUntil ([&] { return ! outcomes().empty(); }, 120000));
    ASSERT_TRUE (waitForIdle());

    const auto read = outcomes();
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].kind, PelundComm::ReadOutcome::written) << read[0].message;
    EXPECT_EQ (read[0].bytesWritten, (juce::int64) data.size());
    EXPECT_TRUE (sameFiles (original, copy)) << "the file read back";
    EXPECT_EQ (copy.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file left beside it";

    const auto crcmod = test::runPython ({ "-c", "import crcmod.predefined, sys; "
                                                 "print(crcmod.predefined.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                           original.getFullPathName() });
    ASSERT_EQ (crcmod.exitCode, 0) << crcmod.output;
    layer->queueGetFileCrc ("/Songs", "random.bin");
    const auto crcLine = "received crc: 0x" + juce::String::toHexString (crcmod.output.trim().getIntValue());
    EXPECT_TRUE (waitUntil ([&] { return countLogLines (crcLine) == 1; })) << crcLine;
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, AListingOfADeviceFolderMatchesTheFolder)
{
    const auto chords = store.getChildFile ("Presets/Chord");
    ASSERT_TRUE (chords.createDirectory());
    ASSERT_TRUE (chords.getChildFile ("Warm Pad.veltpreset").replaceWithText ("pad"));
    ASSERT_TRUE (chords.getChildFile ("Bright.veltpreset").replaceWithText ("bright keys"));
    ASSERT_TRUE (chords.getChildFile ("Archive").createDirectory());

    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForIdle());

    layer->queueFileListDirectory ("/Presets/Chord");
    ASSERT_TRUE (waitUntil ([&] { return view.getFileListDirectoryData().isNotEmpty(); }));

    // The folder as Python sees it, in name order: a folder's number is 0, a file's its CRC-16.
    const auto expected = test::runPython ({ "-c",
        "import crcmod.predefined, os, sys\n"
        "crc = crcmod.predefined.mkCrcFun('crc-16')\n"
        "root = sys.argv[1]\n"
        "for name in sorted(os.listdir(root)):\n"
        "    path = os.path.join(root, name)\n"
        "    if os.path.isdir(path):\n"
        "        sys.stdout.write(name + '  DIR 0\\r\\n')\n"
        "    else:\n"
        "        sys.stdout.write(name + '  FILE  ARCHIVE %d\\r\\n' % crc(open(path, 'rb').read()))\n",
        chords.getFullPathName() });
    ASSERT_EQ (expected.exitCode, 0) << expected.output;
    EXPECT_EQ (view.getFileListDirectoryData(), expected.output);
    EXPECT_EQ (view.getTree()["fileListDirectoryPath"].toString(), "/Presets/Chord");

    // A large folder takes the device longer than a bulk step's usual second to prepare.
    ASSERT_TRUE (store.getChildFile ("Presets/Lead").createDirectory());
    ASSERT_TRUE (store.getChildFile ("Presets/Lead/Solo.veltpreset").replaceWithText (""));
    ASSERT_TRUE (peer->command ("listing-prepare-ms 2500"));
    layer->queueFileListDirectory ("/Presets/Lead");
    EXPECT_TRUE (waitUntil ([&] { return view.getTree()["fileListDirectoryPath"].toString() == "/Presets/Lead"; }, 20000));
    EXPECT_EQ (view.getFileListDirectoryData(), "Solo.veltpreset  FILE  ARCHIVE 0\r\n");
    EXPECT_EQ (countLogLines ("hasTimedOut"), 0);
}

TEST_F (CommandLayerPeerTest, AFailedOpenSkipsItsTransferAndCloseAndKeepsTheLocalFile)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    layer->setPollingEnabled (false);
    ASSERT_TRUE (waitForIdle());

    const auto target = folder / "kept.veltsong";
    ASSERT_TRUE (target.replaceWithText ("kept"));
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());

    struct Case
    {
        const char* what;
        std::function<void (PelundComm&)> queue;
        int openId;
        const char* step;
    };
    const Case cases[] {
        { "read of a missing file",      [] (PelundComm& l) { l.queueOpenFileForRead ("/Songs", "missing.veltsong"); l.queueFileRead(); l.queueFileClose(); },
                                         0, "queueFileRead skipped" },
        { "write into a missing folder", [] (PelundComm& l) { l.queueOpenFileForWrite ("/Nowhere", "new.veltsong"); l.queueFileWrite (Bytes (600, 7)); l.queueFileClose(); },
                                         1, "queueFileWrite skipped" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = frames().size();
        const auto skipLines = countLogLines ("skipped: the file's open failed");
        c.queue (*layer);
        ASSERT_TRUE (waitForIdle());
        ASSERT_TRUE (waitForFrame ([&] (const Frame& f) { return f.isSet (9, c.openId); }));

        const auto all = frames();
        const auto open = std::find_if (all.begin() + (std::ptrdiff_t) before, all.end(), [&] (const Frame& f) { return f.isSet (9, c.openId); });
        ASSERT_NE (open, all.end());
        for (auto f = open + 1; f != all.end(); ++f)
        {
            EXPECT_FALSE (f->group == 1 && (f->id == 4 || f->id == 5 || f->id == 17)) << "a bulk step after the failed open";
            EXPECT_FALSE (f->isSet (9, 2)) << "a close after the failed open";
        }
        EXPECT_EQ (countLogLines ("skipped: the file's open failed") - skipLines, 1) << "one line for the sequence";
        EXPECT_EQ (countLogLines (c.step), 1);
    }

    const auto read = outcomes();
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].kind, PelundComm::ReadOutcome::openFailed);
    EXPECT_EQ (target.loadFileAsString(), "kept");
    EXPECT_FALSE (store.getChildFile ("Nowhere").exists());
}

TEST_F (CommandLayerPeerTest, AReadThatFailsAfterItsFirstPieceIsReportedOnceAndKeepsTheLocalFile)
{
    ASSERT_TRUE (store.getChildFile ("Songs").createDirectory());
    ASSERT_TRUE (store.getChildFile ("Songs/song.veltsong").replaceWithText ("on the device"));
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    layer->setPollingEnabled (false);
    ASSERT_TRUE (waitForIdle());

    const auto target = folder / "song.veltsong";
    ASSERT_TRUE (target.replaceWithText ("kept"));
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());

    // The request piece is taken; the device then says it cannot hand out the answer.
    ASSERT_TRUE (peer->command ("tx-result 1"));
    layer->queueOpenFileForRead ("/Songs", "song.veltsong");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (waitForIdle());
    ASSERT_TRUE (waitUntil ([&] { return ! outcomes().empty(); }));
    test::pumpMessages (200);

    auto read = outcomes();
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].kind, PelundComm::ReadOutcome::transferFailed) << read[0].message;
    EXPECT_EQ (target.loadFileAsString(), "kept");

    // The next read, with the device well again, has an outcome of its own.
    ASSERT_TRUE (peer->command ("reset-bulk"));
    layer->queueOpenFileForRead ("/Songs", "song.veltsong");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (waitUntil ([&] { return outcomes().size() == 2; }));
    ASSERT_TRUE (waitForIdle());
    read = outcomes();
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[1].kind, PelundComm::ReadOutcome::written) << read[1].message;
    EXPECT_EQ (target.loadFileAsString(), "on the device");
}

TEST_F (CommandLayerPeerTest, ASongPullCutByAnUnplugLeavesTheLinkToReconnectWithModeTempoAndPolls)
{
    ASSERT_TRUE (startPeer());
    ASSERT_NO_FATAL_FAILURE (startLayer());
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); }));
    ASSERT_TRUE (waitForIdle());

    // A file read under way as well: the cut must end it with an outcome.
    ASSERT_TRUE (store.getChildFile ("Songs").createDirectory());
    ASSERT_TRUE (store.getChildFile ("Songs/big.bin").replaceWithData (randomBytes (200 * 1024, 7).data(), 200 * 1024));
    const auto target = folder / "big.bin";
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());

    TreeRecorder recorder (view.getTree());
    KiruDeviceProperties::requestSongPull (view.getTree());
    layer->queueOpenFileForRead ("/Songs", "big.bin");
    layer->queueFileRead();
    layer->queueFileClose();

    // Cut once the download has reached its second mode.
    ASSERT_TRUE (waitUntil ([&] { return recorder.progress.contains ("Downloading Bass"); }, 120000));
    ASSERT_TRUE (peer->command ("vanish"));
    ASSERT_TRUE (waitUntil ([&] { return link.getConnectedStatus() != ConnectionStatus::connected; }));
    ASSERT_TRUE (waitUntil ([&] { return ! outcomes().empty(); })) << "the read cut by the unplug";
    EXPECT_EQ (outcomes().front().kind, PelundComm::ReadOutcome::transferFailed);
    EXPECT_FALSE (target.exists()) << "nothing arrived, nothing written";

    // The device comes back on the same port, in another mode and at another tempo.
    ASSERT_TRUE (startPeer ({ "value 1 3 02", "value 7 7 2328" }));
    ASSERT_TRUE (waitUntil ([&] { return isConnected(); }, 60000)) << "reconnected";
    ASSERT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 25); })) << "the connect list ran again";

    const auto requests = connectListRequests();
    const auto expected = connectList();
    EXPECT_NE (std::search (requests.begin(), requests.end(), expected.begin(), expected.end()), requests.end());

    EXPECT_TRUE (waitUntil ([&] { return view.getActiveMode() == KiruMode::Bass; })) << "the polled mode";
    EXPECT_TRUE (waitUntil ([&] { return view.getTempo() == 90.0f; })) << "the polled tempo";
    EXPECT_TRUE (waitForFrame ([] (const Frame& f) { return f.isGet (3, 15); })) << "the low-priority polls";

    test::pumpMessages (200);
    EXPECT_EQ (recorder.songPullCompletions, 0) << "the cut pull never completes";
    EXPECT_EQ (outcomes().size(), 1u);
}
