// The second-generation command layer end to end: PelundComm over a pseudo-terminal against the
// Python device peer, which is written from the protocol and not from this code. The connect list
// and the polls, a full song pull, settings read back by a fresh layer, a burst of patch edits, a
// file written and read back, a listing, a failed open, a read that fails after its first piece,
// and an unplug in the middle of a song pull with the reconnection after it.
//
// Each test has a session (harness/PeerSession.h) and a layer of its own; what the peer saw comes
// from the record at a barrier; nothing is timed.

#include "harness/PeerSession.h"
#include "harness/SendQueueGate.h"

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
    using Frame = PeerFrame;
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

    /** The GETs of values the connect list asks for, in order. */
    std::vector<GroupId> connectListRequests (const PeerRecord& record)
    {
        const auto list = connectList();
        const std::set<GroupId> asked (list.begin(), list.end());
        std::vector<GroupId> requests;

        for (const auto& f : record.requests())
            if (f.command == 2 && asked.count ({ f.group, f.id }) > 0)
                requests.push_back ({ f.group, f.id });

        return requests;
    }

    bool holdsConnectList (const PeerRecord& record)
    {
        const auto expected = connectList();
        const auto requests = connectListRequests (record);
        return std::search (requests.begin(), requests.end(), expected.begin(), expected.end()) != requests.end();
    }

    class CommandLayerPeerTest : public testing::Test
    {
    protected:
        CommandLayerPeerTest()
        {
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);
        }

        ~CommandLayerPeerTest() override
        {
            // The layer first: it closes its end while the peer still serves the other.
            layer.reset();
        }

        /** A layer on a fresh device tree, connected to the peer (the connect list is queued by
            then); the record since is the connection's. */
        void startLayer()
        {
            layer.reset();
            runtimeTree = juce::ValueTree ("RuntimeRoot");

            layer = std::make_unique<PelundComm> (peerLinkOptions (peer.getPortPath()));
            layer->onFileReadStored = [this] (const juce::File&, const PelundComm::ReadOutcome& outcome)
            {
                const std::lock_guard<std::mutex> l (outcomeLock);
                readOutcomes.push_back (outcome);
            };
            layer->start (applicationTree, runtimeTree);
            link.attachExisting (runtimeTree);
            view.attachExisting (runtimeTree.getChildWithName (KiruDeviceProperties::Ids::treeType));
            ASSERT_TRUE (view.isBound());
            ASSERT_TRUE (session.connect (*layer, link)) << "the layer did not connect to the peer: " << peer.getLastError();
        }

        int countLogLines (const juce::String& text)    { return session.logs.count (text); }

        std::vector<PelundComm::ReadOutcome> outcomes()
        {
            const std::lock_guard<std::mutex> l (outcomeLock);
            return readOutcomes;
        }

        peerlink::Session session;
        DevicePeerProcess& peer = session.peer;
        juce::File store = session.store;
        test::ScopedTestFolder& folder = session.folder;
        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        CommProperties link;
        KiruDeviceProperties view;      // another owner of the device tree, as a view or the song manager is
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
    ASSERT_NO_FATAL_FAILURE (startLayer());
    EXPECT_TRUE (holdsConnectList (session.settle())) << "the connect list's requests, in order";

    // After the list every one of the ten polls is asked, the low-priority ones too.
    session.settleUntil ("every poll", [] (const PeerRecord& record)
    {
        return std::all_of (polledValues.begin(), polledValues.end(), [&] (const GroupId& polled)
        {
            return ! record.requests ({ 2, (std::uint8_t) polled.first, (std::uint8_t) (polled.second >> 8), (std::uint8_t) polled.second }).empty();
        });
    });

    // The replies landed in the tree: the peer's fresh settings.
    EXPECT_TRUE (test::pumpMessagesUntil ("the battery poll's answer", [&] { return view.getBatteryChargePercent() == 85; }));
    EXPECT_EQ (view.getSongName(), "Untitled Song");
    EXPECT_EQ (view.getPitchBendRange(), 2);
    EXPECT_EQ (view.getModeTuning (KiruMode::Bass), "36, 38, 40, 41, 43, 45, 47, 48");
    EXPECT_EQ (view.getModePresetName (KiruMode::Chords), "Chords Default");
    EXPECT_FLOAT_EQ (view.getTempo(), 120.0f);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, ASongPullDownloadsEveryModeWithItsProgressAndPollsOnlyAfterItsEnd)
{
    ASSERT_NO_FATAL_FAILURE (startLayer());
    session.settle();

    TreeRecorder recorder (view.getTree());
    KiruDeviceProperties::requestSongPull (view.getTree());
    ASSERT_TRUE (test::pumpMessagesUntil ("songPullComplete", [&] { return recorder.songPullCompletions > 0; }));

    EXPECT_EQ (recorder.progress, juce::StringArray ({ "Downloading Lead", "Downloading Bass", "Downloading Chords", "Downloading Drums" }));
    EXPECT_EQ (recorder.songPullCompletions, 1);
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0) << session.logs.lines().joinIntoString ("\n");

    // The peer's requests: the lock, the whole download, the unlock; no poll in between, and the
    // polls come back after the unlock (on their own clock).
    const auto all = session.settleUntil ("polls after the unlock", [] (const PeerRecord& record)
    {
        const auto requests = record.requests();
        const auto unlock = std::find_if (requests.begin(), requests.end(), [] (const Frame& f) { return f.isSet (1, 14) && f.data == Bytes { 0 }; });
        return unlock != requests.end() && std::any_of (unlock, requests.end(), [] (const Frame& f) { return f.isGet (1, 3); });
    }).requests();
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
    ASSERT_NO_FATAL_FAILURE (startLayer());
    session.settle();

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

    // They all reached the peer (the mixer batch too: it waits in the queue).
    EXPECT_EQ (session.settle().sets ("State", 25).size(), 1u);

    // A second layer on a fresh tree reads it all from the device: the connect list, then the
    // polls of the tempo and the volumes (on their own clock).
    ASSERT_NO_FATAL_FAILURE (startLayer());
    session.settle();
    ASSERT_TRUE (test::pumpMessagesUntil ("the tempo's and the volume's polls", [&] { return view.getTempo() == 97.25f && view.getVolume (KiruMode::Chords) == 77; }));
    EXPECT_EQ (view.getModePresetName (KiruMode::Lead), "Glass Lead");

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
    ASSERT_NO_FATAL_FAILURE (startLayer());
    layer->setPollingEnabled (false);
    session.settle();

    // Two rounds over every sent parameter of the Chords synth patch while the queue is held.
    std::vector<const Kiru_PatchFuncs::ParameterAddress*> rows;
    for (const auto& row : Kiru_PatchFuncs::parameterAddresses())
        if (row.target == Kiru_PatchFuncs::PatchTarget::chordsSynth)
            rows.push_back (&row);
    ASSERT_GT (rows.size(), 90u);

    juce::WaitableEvent gate;
    holdSendQueue (*layer, gate);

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
    const auto record = session.settle();

    // SET [2][address hi][address lo][value]... : the frame's id is the first address.
    std::vector<std::pair<int, int>> sent;
    std::vector<size_t> packetWrites;
    for (const auto& f : record.requests ({ 3, 2 }))
    {
        if (f.data.empty())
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
    ASSERT_NO_FATAL_FAILURE (startLayer());

    const auto data = randomBytes (100 * 1024, 1216);
    const auto original = folder / "random.bin";
    ASSERT_TRUE (original.replaceWithData (data.data(), data.size()));

    layer->queueOpenFileForWrite ("/Songs", "random.bin");
    layer->queueFileWrite (data);
    layer->queueFileClose();
    session.settle();
    EXPECT_TRUE (sameFiles (original, store.getChildFile ("Songs/random.bin"))) << "the file the peer wrote";

    const auto copy = (folder / "copy").getChildFile ("random.bin");
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    layer->getDeviceProperties().setFileReadLocalFile (copy.getFullPathName());
    layer->queueOpenFileForRead ("/Songs", "random.bin");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (test::pumpMessagesUntil ("the read's outcome", [&] { return ! outcomes().empty(); }));
    session.settle();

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
    session.settle();
    const auto crcLine = "received crc: 0x" + juce::String::toHexString (crcmod.output.trim().getIntValue());
    EXPECT_EQ (countLogLines (crcLine), 1) << crcLine;
    EXPECT_EQ (countLogLines ("[critical comms error:"), 0);
}

TEST_F (CommandLayerPeerTest, AListingOfADeviceFolderMatchesTheFolder)
{
    const auto chords = store.getChildFile ("Presets/Chord");
    ASSERT_TRUE (chords.createDirectory());
    ASSERT_TRUE (chords.getChildFile ("Warm Pad.veltpreset").replaceWithText ("pad"));
    ASSERT_TRUE (chords.getChildFile ("Bright.veltpreset").replaceWithText ("bright keys"));
    ASSERT_TRUE (chords.getChildFile ("Archive").createDirectory());

    ASSERT_NO_FATAL_FAILURE (startLayer());

    layer->queueFileListDirectory ("/Presets/Chord");
    session.settle();
    ASSERT_TRUE (test::handlePostedMessages());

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
    ASSERT_TRUE (session.peer.command ("listing-prepare-ms 2500"));
    layer->queueFileListDirectory ("/Presets/Lead");
    session.settle();
    ASSERT_TRUE (test::handlePostedMessages());
    EXPECT_EQ (view.getTree()["fileListDirectoryPath"].toString(), "/Presets/Lead");
    EXPECT_EQ (view.getFileListDirectoryData(), "Solo.veltpreset  FILE  ARCHIVE 0\r\n");
    EXPECT_EQ (countLogLines ("hasTimedOut"), 0);
}

TEST_F (CommandLayerPeerTest, AFailedOpenSkipsItsTransferAndCloseAndKeepsTheLocalFile)
{
    ASSERT_NO_FATAL_FAILURE (startLayer());
    layer->setPollingEnabled (false);
    session.settle();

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
        const auto skipLines = countLogLines ("skipped: the file's open failed");
        c.queue (*layer);
        const auto all = session.settle().requests();
        const auto open = std::find_if (all.begin(), all.end(), [&] (const Frame& f) { return f.isSet (9, c.openId); });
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
    ASSERT_NO_FATAL_FAILURE (startLayer());
    layer->setPollingEnabled (false);
    session.settle();

    const auto target = folder / "song.veltsong";
    ASSERT_TRUE (target.replaceWithText ("kept"));
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());

    // The request piece is taken; the device then says it cannot hand out the answer.
    ASSERT_TRUE (peer.command ("tx-result 1"));
    layer->queueOpenFileForRead ("/Songs", "song.veltsong");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (test::pumpMessagesUntil ("the read's outcome", [&] { return ! outcomes().empty(); }));
    session.settle();

    auto read = outcomes();
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].kind, PelundComm::ReadOutcome::transferFailed) << read[0].message;
    EXPECT_EQ (target.loadFileAsString(), "kept");

    // The next read, with the device well again, has an outcome of its own.
    ASSERT_TRUE (peer.command ("reset-bulk"));
    layer->queueOpenFileForRead ("/Songs", "song.veltsong");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (test::pumpMessagesUntil ("the second read's outcome", [&] { return outcomes().size() == 2; }));
    session.settle();
    read = outcomes();
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[1].kind, PelundComm::ReadOutcome::written) << read[1].message;
    EXPECT_EQ (target.loadFileAsString(), "on the device");
}

TEST_F (CommandLayerPeerTest, ASongPullCutByAnUnplugLeavesTheLinkToReconnectWithModeTempoAndPolls)
{
    ASSERT_NO_FATAL_FAILURE (startLayer());
    session.settle();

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
    ASSERT_TRUE (test::pumpMessagesUntil ("the download's second mode", [&] { return recorder.progress.contains ("Downloading Bass"); }));
    peer.unplug();
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to see the unplug", [&] { return link.getConnectedStatus() != ConnectionStatus::connected; }));
    ASSERT_TRUE (test::pumpMessagesUntil ("the read cut by the unplug", [&] { return ! outcomes().empty(); }));
    EXPECT_EQ (outcomes().front().kind, PelundComm::ReadOutcome::transferFailed);
    EXPECT_FALSE (target.exists()) << "nothing arrived, nothing written";

    // The device comes back on the same port, in another mode and at another tempo.
    ASSERT_TRUE (peer.command ("value 1 3 02"));
    ASSERT_TRUE (peer.command ("value 7 7 2328"));
    ASSERT_TRUE (peer.plug()) << peer.getLastError();
    ASSERT_TRUE (session.connect (*layer, link)) << "reconnected";
    EXPECT_TRUE (holdsConnectList (session.settle())) << "the connect list ran again";

    EXPECT_TRUE (session.settleUntil ("the low-priority polls", [] (const PeerRecord& record) { return ! record.gets ("State", 15).empty(); }).isComplete());
    ASSERT_TRUE (test::pumpMessagesUntil ("the polled mode and tempo", [&] { return view.getActiveMode() == KiruMode::Bass && view.getTempo() == 90.0f; }));

    EXPECT_EQ (recorder.songPullCompletions, 0) << "the cut pull never completes";
    EXPECT_EQ (outcomes().size(), 1u);
}
