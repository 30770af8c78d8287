// The second-generation command layer on the real engine: the exact request of every file, slot
// and counter operation on a scripted transport, the refusals of over-wide texts, a failed open
// that skips its transfer and close, the write's blocks, the listing into the device tree, the
// store of a read, and the layer against the in-process (first-generation) simulator.

#include "ScriptedDevice.h"
#include "harness/SendQueueGate.h"
#include "harness/FakeMidiSystem.h"
#include "support/TestHelpers.h"

#include "comm/KiruDeviceSimulator.h"
#include "comm/VeltCommSimulator.h"
#include "comm/state/CommProperties.h"
#include "device/commands/PelundComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    // Packs each text into its own 128-byte field padded with zeros, so { "/Songs", "x" } becomes
    // 256 bytes with "x" at offset 128. A text may have at most 128 characters, since the copy
    // below does not check the field's width.
    Bytes fields (std::initializer_list<const char*> texts)
    {
        Bytes packed;
        for (const auto* text : texts)
        {
            Bytes field (128, 0);
            std::memcpy (field.data(), text, std::strlen (text));
            packed.insert (packed.end(), field.begin(), field.end());
        }
        return packed;
    }

    // Builds the expected packet: command, group, then the 16-bit id with its high byte first,
    // then the payload. request (3, 9, 4) is 03 09 00 04. The payload is appended as it stands,
    // without a length.
    Bytes request (std::uint8_t command, std::uint8_t group, std::uint16_t id, const Bytes& payload = {})
    {
        Bytes bytes { command, group, (std::uint8_t) (id >> 8), (std::uint8_t) id };
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // The size check comes first because std::equal walks the whole prefix and would read past the
    // end of a shorter packet.
    bool startsWith (const Bytes& bytes, const Bytes& prefix)
    {
        return bytes.size() >= prefix.size() && std::equal (prefix.begin(), prefix.end(), bytes.begin());
    }

    /** The blocks of the pushes among `packets`, rebuilt from their pieces: each block starts at
        offset 0 with the type. */
    BulkTransferRecord::Blocks pushedBlocks (const std::vector<Bytes>& packets)
    {
        BulkTransferRecord::Blocks blocks;

        for (const auto& p : packets)
        {
            if (! startsWith (p, { 3, 1, 0, 4 }))
                continue;

            // The offset follows the four head bytes, high byte first: 0x01 0xF8 is 504. It
            // decides where the data begins: a first piece has two more type bytes and its data
            // from byte 8, a later piece has its data from byte 6.
            const int offset = p[4] << 8 | p[5];
            if (offset == 0)
            {
                // The type travels only in the piece at offset 0, so it is checked here for each
                // block. The expectation counts against whichever test called this helper.
                EXPECT_EQ (p[6] << 8 | p[7], TYPE_FILE_TRANSFER);
                blocks.emplace_back (p.begin() + 8, p.end());
            }
            else if (! blocks.empty())
            {
                // A piece with an offset above 0 continues the newest block. One that arrives
                // before a block was started is dropped, so such a stream shows up as missing
                // blocks in the comparison.
                blocks.back().insert (blocks.back().end(), p.begin() + 6, p.end());
            }
        }

        return blocks;
    }

    /** A request of the File group, or of the State group's slot and counter ids. */
    bool isFileOrSlotRequest (const Bytes& p)
    {
        // The length check guards the three index reads behind it. In group 9 each id counts. In
        // group 3 the high id byte must be 0 and the low one between 33 and 46, so the link's
        // other group 3 traffic is left out of a test's comparison.
        return p.size() >= 4 && (p[1] == 9 || (p[1] == 3 && p[2] == 0 && p[3] >= 33 && p[3] <= 46));
    }

    // Runs a real layer against the in-memory device. SetUp starts it without enabling it, so a
    // test that needs a link calls connect() first, queues its operations, and then reads what the
    // device received through a helper that drains the layer.
    class PelundCommTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            layer = std::make_unique<PelundComm> (scriptedDeviceOptions (device, transport));
            layer->start (applicationTree, runtimeTree);
            // Attached only after start() has been given the runtime tree, as the link properties
            // are looked up in that tree.
            link.attachExisting (runtimeTree);
        }

        void TearDown() override
        {
            layer->stop();
        }

        // Connecting alone is not enough: the drain lets the requests that follow the connection
        // leave too, so that a count taken afterwards marks the start of the test's own traffic.
        bool connect()
        {
            layer->setEnabled (true);
            return test::pumpMessagesUntil ("the layer to connect", [&] { return layer->isConnected(); }) && drain();
        }

        // Waits for three things at once. An empty queue does not tell that the last item has been
        // dealt with, so the send event must be idle and the count of bulk transfers zero as well.
        // Returns false when the wait runs out, which callers assert where it matters.
        bool drain()
        {
            return test::pumpMessagesUntil ("the layer's queue and transfers to run out", [&]
            {
                return layer->getSendQueueSize() == 0 && ! layer->isSendEventActiveNow() && layer->getBulkTransferCount() == 0;
            });
        }

        /** The requests of the File group and of the slot and counter ids the device received. */
        std::vector<Bytes> fileAndSlotRequests()
        {
            drain();
            std::vector<Bytes> result;
            for (const auto& p : device.getReceived())
                if (isFileOrSlotRequest (p))
                    result.push_back (p);
            return result;
        }

        /** Everything received after the first `skip` requests. */
        std::vector<Bytes> receivedSince (size_t skip)
        {
            // Draining first makes the result complete: requests still queued would otherwise be
            // missing from it. `skip` is a count taken from getReceived() earlier, so the result
            // begins with the first request after that moment.
            drain();
            return requestsSince (device, skip);
        }

        juce::ValueTree applicationTree = applicationTreeWithSettings(), runtimeTree { "RuntimeRoot" };
        // Declared ahead of the layer on purpose: members are destroyed in reverse order, so the
        // layer is gone before the device and the trees it was started with.
        MiniDevice device;
        ScriptedTransport* transport = nullptr;
        std::unique_ptr<PelundComm> layer;
        CommProperties link;
        test::ScopedLogCapture logs;
    };
}

TEST_F (PelundCommTest, EachFileSlotAndCounterOperationSendsItsExactRequest)
{
    ASSERT_TRUE (connect());

    // One operation and the complete packet it must produce. In the table below the operations
    // that fetch a value (the file crc and the three counters) carry command 2, the others command
    // 3.
    struct Case { const char* what; std::function<void (PelundComm&)> call; Bytes expected; };
    // The slot number is a single byte. Where a name goes with it, the byte follows the 128-byte
    // field, so assigning a preset has a payload of 129 bytes. Selecting a slot takes its id from
    // the mode: Lead is expected under id 36, mode 7 under id 33.
    const Case cases[] = {
        { "open for read", [] (PelundComm& c) { c.queueOpenFileForRead ("/Songs", "a.veltsong"); }, request (3, 9, 0, fields ({ "/Songs", "a.veltsong" })) },
        { "open for write", [] (PelundComm& c) { c.queueOpenFileForWrite ("/Presets", "p"); }, request (3, 9, 1, fields ({ "/Presets", "p" })) },
        { "close", [] (PelundComm& c) { c.queueFileClose(); }, request (3, 9, 2) },
        { "delete", [] (PelundComm& c) { c.queueDeleteFile ("/Songs", "0123456789"); }, request (3, 9, 3, fields ({ "/Songs", "0123456789" })) },
        { "rename", [] (PelundComm& c) { c.queueRenameFile ("/a", "b", "/c", "d"); }, request (3, 9, 4, fields ({ "/a", "b", "/c", "d" })) },
        { "copy", [] (PelundComm& c) { c.queueCopyFile ("/a", "b", "/c", "d"); }, request (3, 9, 5, fields ({ "/a", "b", "/c", "d" })) },
        { "file crc", [] (PelundComm& c) { c.queueGetFileCrc ("/Songs", "x"); }, request (2, 9, 6, fields ({ "/Songs", "x" })) },
        { "create folder", [] (PelundComm& c) { c.queueCreateDirectory ("/New"); }, request (3, 9, 8, fields ({ "/New" })) },
        { "delete folder", [] (PelundComm& c) { c.queueDeleteDirectory ("/Old"); }, request (3, 9, 9, fields ({ "/Old" })) },
        { "rename folder", [] (PelundComm& c) { c.queueRenameDirectory ("/A", "/B"); }, request (3, 9, 10, fields ({ "/A", "/B" })) },
        { "select Lead slot", [] (PelundComm& c) { c.selectPresetSlot (KiruMode::Lead, 1); }, request (3, 3, 36, { 1 }) },
        { "select slot, other mode", [] (PelundComm& c) { c.selectPresetSlot (7, 2); }, request (3, 3, 33, { 2 }) },
        { "assign Bass preset", [] (PelundComm& c) { c.assignPresetToSlot (KiruMode::Bass, "p", 3); }, [] { auto b = request (3, 3, 39, fields ({ "p" })); b.push_back (3); return b; }() },
        { "select song slot", [] (PelundComm& c) { c.selectSongSlot (5); }, request (3, 3, 37, { 5 }) },
        { "assign song", [] (PelundComm& c) { c.assignSongToSlot ("fourteen_bytes", 0); }, [] { auto b = request (3, 3, 42, fields ({ "fourteen_bytes" })); b.push_back (0); return b; }() },
        { "preset counter", [] (PelundComm& c) { c.queueRequestPresetDirWriteCounter(); }, request (2, 3, 44) },
        { "song counter", [] (PelundComm& c) { c.queueRequestSongDirWriteCounter(); }, request (2, 3, 45) },
        { "sample-pool counter", [] (PelundComm& c) { c.queueRequestSamplePoolDirWriteCounter(); }, request (2, 3, 46) },
    };

    for (const auto& c : cases)
    {
        // Counted anew for each case, so that a request is compared only with the call that caused
        // it.
        const auto before = device.getReceived().size();
        c.call (*layer);
        const auto sent = receivedSince (before);
        std::vector<Bytes> mine;
        // Polls may slip in between the operation and the drain, so the packets are filtered
        // before they are counted.
        for (const auto& p : sent)
            if (isFileOrSlotRequest (p))
                mine.push_back (p);

        // Must stop the test on a mismatch: the next line reads mine[0], which does not exist when
        // nothing was sent.
        ASSERT_EQ (mine.size(), 1u) << c.what;
        EXPECT_EQ (mine[0], c.expected) << c.what;
    }

    EXPECT_TRUE (logs.contains ("queueFileSetOperation - kGroupFile/kFileDeleteFile"));
    EXPECT_TRUE (logs.contains ("selecting slot: 1"));
    EXPECT_TRUE (logs.contains ("assigning media: fourteen_bytes to slot 0"));
}

TEST_F (PelundCommTest, ATextWiderThanItsFieldIsRefusedAndNothingIsQueued)
{
    ASSERT_TRUE (connect());
    const auto before = fileAndSlotRequests().size();
    // One character more than the 128 bytes a field holds.
    const auto wide = juce::String::repeatedString ("a", 129);

    layer->queueDeleteFile ("/Songs", wide);
    // The wide text is the last of the four here, while the crc call below has it first: the width
    // check has to cover each text of a request, not just the leading one.
    layer->queueRenameFile ("/Songs", "a", "/Songs", wide);
    layer->queueCreateDirectory ("/" + wide);
    layer->queueGetFileCrc (wide, "x");
    layer->assignSongToSlot (wide, 1);
    // A listing is a bulk transfer rather than a plain request, so its refusal is checked through
    // the transfer count as well.
    layer->queueFileListDirectory ("/" + wide);

    EXPECT_EQ (fileAndSlotRequests().size(), before);
    EXPECT_EQ (layer->getBulkTransferCount(), 0u);
    EXPECT_TRUE (logs.contains ("kFileDeleteFile refused"));
    EXPECT_TRUE (logs.contains ("queueFileListDirectory refused"));
}

// connect() is left out here, so the layer is started but not enabled. Both a request for a value
// and a file operation have to vanish at the call itself, without waiting in the queue for a later
// connection.
TEST_F (PelundCommTest, RequestsAreDroppedSilentlyWhileNotConnected)
{
    layer->queueRequestSongDirWriteCounter();
    layer->queueDeleteFile ("/Songs", "x");
    EXPECT_EQ (layer->getSendQueueSize(), 0u);
    // Gives a posted error line time to reach the log, otherwise the check for its absence below
    // would pass too early.
    test::pumpMessages (50);
    EXPECT_FALSE (logs.contains ("[critical comms error"));
}

// Two sequences are queued back to back and only the first one's open fails. Its write and close
// must not go out, while the next open has to end the skipping, or each later file operation would
// be lost as well.
TEST_F (PelundCommTest, AFailedOpenSkipsTheWriteAndCloseQueuedBehindItButNotTheNextSequence)
{
    ASSERT_TRUE (connect());
    // Group 9, id 1 is the open for write. The open for read has id 0 and still succeeds, which is
    // what lets the second sequence through.
    device.setError (9, 1, 24);     // no write access
    const auto before = device.getReceived().size();

    layer->queueOpenFileForWrite ("/Songs", "s");
    layer->queueFileWrite (Bytes (1000, 7));
    layer->queueFileClose();
    layer->queueOpenFileForRead ("/Songs", "t");
    layer->queueFileClose();

    const auto sent = receivedSince (before);
    std::vector<Bytes> relevant;
    // Pushed pieces are kept beside the file requests, so a write that leaked out after the
    // refused open would appear in the list. Each packet is cut to its four head bytes, as the
    // names do not matter here.
    for (const auto& p : sent)
        if (p.size() >= 4 && (p[1] == 9 || startsWith (p, { 3, 1, 0, 4 })))
            relevant.push_back (Bytes (p.begin(), p.begin() + 4));

    // The refused open itself is sent, then the second sequence's open and close. Neither a push
    // nor the first close is among them.
    EXPECT_EQ (relevant, (std::vector<Bytes> { { 3, 9, 0, 1 }, { 3, 9, 0, 0 }, { 3, 9, 0, 2 } }));
    EXPECT_TRUE (test::pumpMessagesUntil ("the refused open's critical error", [&] { return logs.contains ("[critical comms error: queueFileSetOperation - kGroupFile/kFileOpenForWrite failed ]"); }));

    int skipLines = 0;
    for (const auto& line : logs.lines())
        skipLines += line.contains ("skipped: the file's open failed") ? 1 : 0;
    // Two operations were skipped, the write and the close, but the log gets a single line for the
    // sequence.
    EXPECT_EQ (skipLines, 1);
}

// The layer has to remember that the device may still hold a file open. It then sends one extra
// close ahead of the next open, and forgets the matter after that.
TEST_F (PelundCommTest, AFailedCloseOrAnOpenRefusedForAnOpenFileIsFollowedByOneCloseBeforeTheNextOpen)
{
    ASSERT_TRUE (connect());
    layer->setPollingEnabled (false);
    // Lets polls that were queued before the switch leave, so that they do not mix with the cases.
    ASSERT_TRUE (drain());

    const Bytes open { 3, 9, 0, 0 }, close { 3, 9, 0, 2 };
    const auto fileRequestsOf = [&] (size_t from)
    {
        std::vector<Bytes> heads;
        for (const auto& p : receivedSince (from))
            if (p.size() >= 4 && p[1] == 9)
                heads.push_back (Bytes (p.begin(), p.begin() + 4));
        return heads;
    };

    // `failing` is the id within group 9 that gets the error: 2 is the close, 0 the open for read.
    // `closesFirst` tells whether the device may be left with an open file.
    struct Case { const char* what; std::uint16_t failing; int error; bool closesFirst; };
    // The error number decides, not the failure alone. A close refused with 5 leaves the file
    // open, one refused with 16 had none to close. An open refused with 19 means that a file is
    // open, one refused with 15 opened nothing.
    const Case cases[] = {
        { "a close the device refused",          2, 5,  true  },
        { "a close of no open file",             2, 16, false },
        { "an open refused for an open file",    0, 19, true  },
        { "an open of a missing file",           0, 15, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        device.setError (9, c.failing, c.error);
        layer->queueOpenFileForRead ("/Songs", "a.veltsong");
        layer->queueFileClose();
        ASSERT_TRUE (drain());
        // Error 0 takes the refusal back before the next sequences run, so a close seen in them
        // comes from what the layer remembered and not from a fresh failure.
        device.setError (9, c.failing, 0);

        // The next two sequences: only the first is preceded by the close, and only when the device may hold a file open.
        const auto before = device.getReceived().size();
        for (int i = 0; i < 2; ++i)
        {
            layer->queueOpenFileForRead ("/Songs", "b.veltsong");
            layer->queueFileClose();
        }

        // Two sequences make four requests, or five with the leading close. A second extra close
        // between them would mean that the layer did not clear its memory after the first.
        const std::vector<Bytes> expected = c.closesFirst ? std::vector<Bytes> { close, open, close, open, close }
                                                          : std::vector<Bytes> { open, close, open, close };
        EXPECT_EQ (fileRequestsOf (before), expected);
    }
}

TEST_F (PelundCommTest, AWriteLeavesInItsBlocksAndAReadAfterAFailedOpenReportsIt)
{
    ASSERT_TRUE (connect());
    Bytes data (1000);
    // Neighbouring bytes differ by 31, so a shifted, lost or repeated piece changes the
    // comparison. A constant fill would hide it.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 31 + 5);

    const auto before = device.getReceived().size();
    layer->queueOpenFileForWrite ("/Songs", "s");
    layer->queueFileWrite (data);
    layer->queueFileClose();

    const auto blocks = pushedBlocks (receivedSince (before));
    // The blocks on the wire are compared with those the record maker builds from the same bytes.
    // A block carries up to 504 bytes of the file, so 1000 bytes go out as 504 and 496.
    EXPECT_EQ (blocks, PelundFileFuncs::makeFileWriteRecord (data).blocks);
    // Joining the blocks again must return the input, which checks the content independently of
    // how the record maker split it.
    EXPECT_EQ (PelundFileFuncs::joinTransferBlocks (blocks), data);

    // A read behind a failed open: reported as such, the local file untouched.
    test::ScopedTestFolder folder;
    const auto target = folder / "kept.veltsong";
    ASSERT_TRUE (target.replaceWithText ("kept"));

    std::mutex mutex;
    // The list is guarded by the mutex, so it does not matter on which thread the layer calls
    // back. The test takes the same lock before it reads the list.
    std::vector<PelundComm::ReadOutcome::Kind> outcomes;
    layer->onFileReadStored = [&] (const juce::File&, const PelundComm::ReadOutcome& outcome)
    {
        std::lock_guard<std::mutex> l (mutex);
        outcomes.push_back (outcome.kind);
    };

    device.setError (9, 0, 15);
    // The local target is named through the device properties and not passed to queueFileRead(),
    // so it has to be set before the read is queued.
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());
    layer->queueOpenFileForRead ("/Songs", "missing");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (drain());

    std::lock_guard<std::mutex> l (mutex);
    // Exactly one report: the skipped read is not dropped silently, and its kind tells a failed
    // open from a transfer that broke off.
    EXPECT_EQ (outcomes, (std::vector<PelundComm::ReadOutcome::Kind> { PelundComm::ReadOutcome::openFailed }));
    EXPECT_EQ (target.loadFileAsString(), "kept");
}

// Three writes from disk: one limited to part of the file, one whose file is shorter than
// announced, and one too large for a single transfer. The content is read block by block, so the
// file's state at sending time matters.
TEST_F (PelundCommTest, AWriteFromALocalFileSendsWhatTheBytesThemselvesWouldAndStopsWhereTheFileEnds)
{
    ASSERT_TRUE (connect());
    test::ScopedTestFolder folder;
    Bytes data (2000);
    std::generate (data.begin(), data.end(), [n = 0] () mutable { return (std::uint8_t) (n++ * 17 + 1); });
    const auto file = folder / "pad.wav";
    ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));

    // Asked for through the device tree, as the media transfer does.
    KiruDeviceProperties view;
    view.attachExisting (runtimeTree.getChildWithName (KiruDeviceProperties::Ids::treeType));
    ASSERT_TRUE (view.isBound());

    auto before = device.getReceived().size();
    layer->queueOpenFileForWrite ("/SamplePools/User", "pad.wav");
    // The size is handed over as text and limits the write: only the first 1500 of the file's 2000
    // bytes are to leave, in blocks of 504, 504 and 492.
    view.requestFileWrite (file, "1500");
    layer->queueFileClose();

    EXPECT_EQ (pushedBlocks (receivedSince (before)),
               PelundFileFuncs::makeFileWriteRecord (Bytes (data.begin(), data.begin() + 1500)).blocks);
    EXPECT_EQ (view.getTree()[KiruDeviceProperties::Ids::fileWrite].toString(), juce::String()) << "no content in the tree";
    // No block may have failed to read, which also makes the same text in the log proof of the
    // failure provoked further down.
    EXPECT_FALSE (logs.contains ("sendNextBulkTransferBlock"));

    std::mutex mutex;
    std::vector<juce::File> failed;
    layer->onFileWriteFailed = [&] (const juce::File& f)
    {
        std::lock_guard<std::mutex> l (mutex);
        failed.push_back (f);
    };
    auto failedWrites = [&] { std::lock_guard<std::mutex> l (mutex); return failed; };

    // The file is cut short before its second block goes out: the push ends there, reported, and
    // the close still goes so that the device does not keep the file open.
    before = device.getReceived().size();
    layer->queueOpenFileForWrite ("/SamplePools/User", "pad.wav");
    // The write below still announces 2000 bytes. Its first block needs bytes 0 to 503, which
    // exist. The second needs 504 to 1007, but the file now ends at 600.
    ASSERT_TRUE (file.replaceWithData (data.data(), 600));
    layer->queueFileWrite (file, 2000);
    layer->queueFileClose();

    const auto sent = receivedSince (before);
    EXPECT_EQ (pushedBlocks (sent).size(), 1u);
    std::vector<Bytes> fileRequests;
    for (const auto& p : sent)
        if (p.size() >= 4 && p[1] == 9)
            fileRequests.push_back (Bytes (p.begin(), p.begin() + 4));
    // Unlike after a failed open, the close is not skipped here, because the device did open the
    // file.
    EXPECT_EQ (fileRequests, (std::vector<Bytes> { { 3, 9, 0, 1 }, { 3, 9, 0, 2 } }));
    EXPECT_TRUE (test::pumpMessagesUntil ("the unreadable block's error line", [&] { return logs.contains ("sendNextBulkTransferBlock - the block's data could not be read"); }));
    // The broken push must give up its place among the transfers, or a drain after it would wait
    // in vain.
    EXPECT_EQ (layer->getBulkTransferCount(), 0);
    EXPECT_EQ (failedWrites(), std::vector<juce::File> { file });

    // One byte more than 65,535 blocks of 504 bytes (a sparse file): refused before anything goes,
    // as the 16-bit block cursor would wrap.
    const auto huge = folder / "huge.wav";
    ASSERT_TRUE (huge.create().wasOk());
    // 65535 * 504 is 33029640, so this file is one byte over the limit. resize_file sets the
    // length without writing the content.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 65535u * 504u + 1u);
    before = device.getReceived().size();
    layer->queueFileWrite (huge, huge.getSize());

    // Only the link's own polls may go out meanwhile: no file request and no block.
    const auto afterHuge = receivedSince (before);
    EXPECT_TRUE (pushedBlocks (afterHuge).empty());
    EXPECT_TRUE (std::none_of (afterHuge.begin(), afterHuge.end(), [] (const Bytes& p) { return p.size() >= 4 && p[1] == 9; }));
    EXPECT_TRUE (logs.contains ("queueFileWrite refused: 33029641 bytes, more than the 33029640 one write carries"));
    // The refusal is reported through the same callback as the broken push, so a caller waiting
    // for the outcome hears of both, and of each just once.
    EXPECT_EQ (failedWrites(), (std::vector<juce::File> { file, huge }));
}

// Whatever ends a started read, the waiting caller must get one transferFailed report, not none
// and not two, and the local file must keep its content.
TEST_F (PelundCommTest, AReadEndedAfterItsFirstPieceIsHeardOnceAsAFailedTransfer)
{
    ASSERT_TRUE (connect());
    layer->setPollingEnabled (false);

    test::ScopedTestFolder folder;
    const auto target = folder / "kept.veltsong";
    ASSERT_TRUE (target.replaceWithText ("kept"));
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());

    std::mutex mutex;
    std::vector<PelundComm::ReadOutcome::Kind> outcomes;
    layer->onFileReadStored = [&] (const juce::File&, const PelundComm::ReadOutcome& outcome)
    {
        std::lock_guard<std::mutex> l (mutex);
        outcomes.push_back (outcome.kind);
    };
    const auto heard = [&] { std::lock_guard<std::mutex> l (mutex); return outcomes; };

    // Each way a read can end after its request piece was taken: the transmit step refused, its
    // status request refused, the link lost with the read still waiting in the queue.
    struct Case { const char* what; std::function<void()> breakIt; std::function<void()> mendIt; };
    // Both errors are for group 1, where id 17 is the processing step and id 18 the status
    // request.
    const Case cases[] {
        { "processing refused", [&] { device.setError (1, 17, 5); }, [&] { device.setError (1, 17, 0); } },
        // Last: an error entry cannot be taken back for a GET, and nothing below asks for the status.
        { "status refused",     [&] { device.setError (1, 18, 5); }, [] {} },
    };

    size_t expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.breakIt();
        layer->queueOpenFileForRead ("/Songs", "song.veltsong");
        layer->queueFileRead();
        layer->queueFileClose();
        ASSERT_TRUE (drain());
        // Leaves time for a second report of the same read to arrive. Without this pause a
        // duplicate could slip past the count below.
        test::pumpMessages (100);
        c.mendIt();

        ++expected;
        const auto now = heard();
        // The outcomes pile up over the cases, so the size is compared with a running count: one
        // after the first case, two after the second. It must stop the test, as back() needs an
        // entry.
        ASSERT_EQ (now.size(), expected);
        EXPECT_EQ (now.back(), PelundComm::ReadOutcome::transferFailed);
        EXPECT_EQ (target.loadFileAsString(), "kept");
    }

    // A read still queued when the link closes is heard too, once.
    juce::WaitableEvent gate;
    // Holding the queue keeps the read from starting before the link is closed. Without the gate
    // it could already be under way, which is the situation the cases above cover.
    holdSendQueue (*layer, gate);
    layer->queueOpenFileForRead ("/Songs", "song.veltsong");
    layer->queueFileRead();
    layer->setEnabled (false);
    // Opened only after the layer was disabled, so the read is still waiting in the queue at that
    // moment. The reports can be waited for once the queue is free again.
    gate.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ("the posted reports of the disabled layer", [&] { return heard().size() == expected + 1; }));
    test::pumpMessages (100);
    EXPECT_EQ (heard().size(), expected + 1);
    EXPECT_EQ (heard().back(), PelundComm::ReadOutcome::transferFailed);
}

TEST_F (PelundCommTest, APulledFileKeepsExactlyTheBytesItsHeadersAnnounceOrNothingAtAll)
{
    ASSERT_TRUE (connect());
    layer->setPollingEnabled (false);

    // Lengths and offsets in pull answers have their low byte first, so 600 is 58 02 00 00. The
    // ids and offsets of the request packets go the other way round.
    const auto le32 = [] (std::uint32_t v) { return Bytes { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; };
    const auto join = [] (std::initializer_list<Bytes> parts) { Bytes all; for (const auto& p : parts) all.insert (all.end(), p.begin(), p.end()); return all; };

    Bytes content (600);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (std::uint8_t) (i * 7 + 3);
    // A chunk carries at most 502 bytes of the file, so 600 bytes arrive as 502 at offset 0 and 98
    // at offset 502.
    const Bytes first (content.begin(), content.begin() + 502), second (content.begin() + 502, content.end());

    // A preset of more than 1 MiB, as a local one may be: its total, then its chunks.
    Bytes large (1100000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (std::uint8_t) (i % 251);
    // The first answer holds only the total, in 12 bytes: the length and two zero words. Each
    // later answer is a length, an offset and the data.
    std::vector<Bytes> largeAnswers { join ({ le32 ((std::uint32_t) large.size()), le32 (0), le32 (0) }) };
    for (std::uint32_t offset = 0; offset < large.size(); offset += 502)
    {
        // The last chunk is shorter: after 2191 full ones, 1099882 bytes are done and 118 remain.
        const auto length = std::min<std::uint32_t> (502, (std::uint32_t) large.size() - offset);
        largeAnswers.push_back (join ({ le32 (length), le32 (offset), Bytes (large.begin() + offset, large.begin() + offset + length) }));
    }

    using Kind = PelundComm::ReadOutcome::Kind;
    // `stored` points at the bytes the target must hold afterwards, and null means that it must be
    // untouched. `logged` is a part of the expected error line, null when none is looked for.
    struct Case { const char* what; std::vector<Bytes> answers; const Bytes* stored; Kind kind; const char* logged; };
    // The bytes behind a header are counted without the header: 98 and 40 of padding make 138.
    // Behind the total they are counted from byte 4: the 12-byte answer with 30 more leaves 38.
    // The last total, 16777217, is one byte above 16 MiB.
    const Case cases[] = {
        { "exact",              { join ({ le32 (600), le32 (0), le32 (0) }), join ({ le32 (502), le32 (0), first }), join ({ le32 (98), le32 (502), second }) },
                                &content, Kind::written, nullptr },
        { "padded chunk",       { join ({ le32 (600), le32 (0), le32 (0) }), join ({ le32 (502), le32 (0), first }), join ({ le32 (98), le32 (502), second, Bytes (40, 0xEE) }) },
                                nullptr, Kind::transferFailed, "138 bytes came behind a header of 98" },
        { "short chunk",        { join ({ le32 (600), le32 (0), le32 (0) }), join ({ le32 (502), le32 (0), first }), join ({ le32 (98), le32 (502), Bytes (second.begin(), second.begin() + 90) }) },
                                nullptr, Kind::transferFailed, "90 bytes came behind a header of 98" },
        { "header tells less",  { join ({ le32 (600), le32 (0), le32 (0) }), join ({ le32 (500), le32 (0), Bytes (first.begin(), first.begin() + 500) }), join ({ le32 (98), le32 (502), second }) },
                                nullptr, Kind::transferFailed, "the header tells 500 bytes at 0, 502 at 0 were asked for" },
        { "data behind the total", { join ({ le32 (600), le32 (0), le32 (0), Bytes (30, 0xEE) }), join ({ le32 (502), le32 (0), first }), join ({ le32 (98), le32 (502), second }) },
                                nullptr, Kind::transferFailed, "38 bytes came behind the total" },
        { "more than 1 MiB",    largeAnswers, &large, Kind::written, nullptr },
        { "more than a local preset holds", { join ({ le32 (16777217), le32 (0), le32 (0) }) },
                                nullptr, Kind::tooLarge, "total length 16777217 is above the limit of 16777216" },
    };

    test::ScopedTestFolder folder;
    std::mutex mutex;
    std::vector<PelundComm::ReadOutcome> outcomes;
    layer->onFileReadStored = [&] (const juce::File&, const PelundComm::ReadOutcome& outcome)
    {
        std::lock_guard<std::mutex> l (mutex);
        outcomes.push_back (outcome);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has its own target, already filled, so a failed pull that emptied or replaced
        // the file would be noticed.
        const auto target = folder / (juce::String (c.what).replaceCharacter (' ', '_') + ".veltpreset");
        ASSERT_TRUE (target.replaceWithText ("kept"));
        {
            std::lock_guard<std::mutex> l (mutex);
            outcomes.clear();
        }

        // A pull that fails early leaves the answers behind it untaken.
        device.clearPullAnswers();
        for (const auto& answer : c.answers)
            device.queuePullAnswer (answer);

        layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());
        layer->queueOpenFileForRead ("/Presets/Bass", "p.veltpreset");
        layer->queueFileRead();
        layer->queueFileClose();
        ASSERT_TRUE (drain());
        // The drain covers the transfer, but the outcome may follow it, as the file is stored
        // after the last chunk.
        ASSERT_TRUE (test::pumpMessagesUntil ("the read's outcome", [&] { std::lock_guard<std::mutex> l (mutex); return ! outcomes.empty(); }));

        std::lock_guard<std::mutex> l (mutex);
        ASSERT_EQ (outcomes.size(), 1u);
        EXPECT_EQ (outcomes[0].kind, c.kind) << outcomes[0].message;

        if (c.kind == Kind::tooLarge)
        {
            EXPECT_EQ (outcomes[0].message, "Kiru's copy is 16777217 bytes, above the size limit of 16 MiB for a preset or song");
        }

        juce::MemoryBlock stored;
        target.loadFileAsData (stored);
        if (c.stored != nullptr)
            EXPECT_TRUE (Bytes ((const std::uint8_t*) stored.getData(), (const std::uint8_t*) stored.getData() + stored.getSize()) == *c.stored);
        else
            EXPECT_EQ (stored.toString(), "kept");

        if (c.logged != nullptr)
        {
            EXPECT_TRUE (logs.contains (c.logged)) << logs.lines().joinIntoString ("\n");
        }

        // Nothing of it is left beside the target either.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
                   (int) (&c - cases) + 1);
    }
}

// The count of received bytes and its limit belong to a single pull. If a failed one left them
// behind, the next pull would start with a used-up allowance.
TEST_F (PelundCommTest, APullThatFailedHalfwayLeavesNoByteCountBehindForTheNextPull)
{
    ASSERT_TRUE (connect());
    layer->setPollingEnabled (false);
    ASSERT_TRUE (drain());

    // A counted pull (the loop events, at most 4096 bytes and a block) fails at its processing
    // step, after its first piece was taken.
    device.setError (1, 17, 5);
    layer->queueRequestLooperEventData (KiruMode::Drums);
    ASSERT_TRUE (drain());
    // The processing step has to work again for the file pull, which goes through the same step.
    device.clearError (1, 17);
    test::pumpMessages (50);

    // Then a file of 6000 bytes, more than that pull's limit: none of it is counted against it.
    const auto le32 = [] (std::uint32_t v) { return Bytes { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; };
    Bytes content (6000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (std::uint8_t) (i % 253);

    device.clearPullAnswers();
    auto first = le32 (6000);
    // Fills the total up to the 12 bytes of a first answer with zeros.
    first.resize (12, 0);
    device.queuePullAnswer (first);
    // Twelve chunks: eleven of 502 bytes make 5522, and the last one holds 478.
    for (std::uint32_t offset = 0; offset < 6000; offset += 502)
    {
        const auto length = std::min<std::uint32_t> (502, 6000 - offset);
        auto chunk = le32 (length);
        const auto at = le32 (offset);
        chunk.insert (chunk.end(), at.begin(), at.end());
        chunk.insert (chunk.end(), content.begin() + offset, content.begin() + offset + length);
        device.queuePullAnswer (chunk);
    }

    test::ScopedTestFolder folder;
    const auto target = folder / "big.wav";
    std::atomic<int> written { 0 };
    layer->onFileReadStored = [&] (const juce::File&, const PelundComm::ReadOutcome& outcome)
    {
        if (outcome.kind == PelundComm::ReadOutcome::written)
            ++written;
    };

    // Taken after the failed pull, so that only lines the file pull adds can make the comparison
    // at the end fail.
    const auto errorsBefore = logs.count ("bytes received");
    layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());
    layer->queueOpenFileForRead ("/SamplePools/User", "big.wav");
    layer->queueFileRead();
    layer->queueFileClose();
    ASSERT_TRUE (drain());
    ASSERT_TRUE (test::pumpMessagesUntil ("the write's report", [&] { return written.load() == 1; })) << logs.lines().joinIntoString ("\n");

    EXPECT_EQ (target.getSize(), 6000);
    EXPECT_EQ (logs.count ("bytes received"), errorsBefore) << logs.lines().joinIntoString ("\n");
}

// Reading only the head of a file must stop at a chunk border, so the stored part is a whole
// number of chunks and not cut right at the tag. Content that is not XML has no such tag to stop
// at and is read to its end.
TEST_F (PelundCommTest, AReadUpToTheRootStartTagEndsWithTheChunkThatHoldsItOrReadsAFileWithoutOneWhole)
{
    ASSERT_TRUE (connect());
    layer->setPollingEnabled (false);

    const auto le32 = [] (std::uint32_t v) { return Bytes { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; };
    const auto fileOf = [] (size_t rootTagEnd, bool xml)
    {
        // A root start tag of padded attributes ending at rootTagEnd, then children, 1300 bytes in all.
        juce::String text (xml ? "<?xml version=\"1.0\"?>\r\n<PresetEntry name=\"Kit\" pad=\"" : "plain text ");
        // The filler is sized so that the two closing characters end exactly at rootTagEnd: the
        // text so far, plus the filler, plus 2. The 200 children add 1600 characters, so the text
        // is longer than the 1300 bytes returned. It is plain ASCII, so characters and bytes count
        // the same.
        text += juce::String::repeatedString ("x", (int) rootTagEnd - text.length() - 2) + "\">";
        text += juce::String::repeatedString ("<Sound/>", 200);
        const auto* utf8 = text.toRawUTF8();
        return Bytes (utf8, utf8 + 1300);
    };

    struct Case { const char* what; Bytes content; size_t stored; };
    // A tag ending at 300 lies in the first chunk, so 502 bytes are stored. One ending at 700 lies
    // between 502 and 1004, so two chunks are. The text without a root tag arrives as 502, 502 and
    // 296.
    const Case cases[] = {
        { "tag in the first chunk",  fileOf (300, true),  502 },
        { "tag in the second chunk", fileOf (700, true),  1004 },
        { "not XML",                 fileOf (300, false), 1300 },
    };

    test::ScopedTestFolder folder;
    std::atomic<int> written { 0 };
    layer->onFileReadStored = [&] (const juce::File&, const PelundComm::ReadOutcome& outcome)
    {
        if (outcome.kind == PelundComm::ReadOutcome::written)
            ++written;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A read that ends early leaves its later answers untaken, and the next case would get
        // them as its own.
        device.clearPullAnswers();
        auto first = le32 ((std::uint32_t) c.content.size());
        first.resize (12, 0);
        device.queuePullAnswer (first);
        for (std::uint32_t offset = 0; offset < c.content.size(); offset += 502)
        {
            const auto length = std::min<std::uint32_t> (502, (std::uint32_t) c.content.size() - offset);
            auto chunk = le32 (length);
            const auto at = le32 (offset);
            chunk.insert (chunk.end(), at.begin(), at.end());
            chunk.insert (chunk.end(), c.content.begin() + offset, c.content.begin() + offset + length);
            device.queuePullAnswer (chunk);
        }

        const auto target = folder / (juce::String (c.what).replaceCharacter (' ', '_') + ".veltpreset");
        // Reset before the read is queued. Resetting it later could wipe out a report that had
        // already come.
        written = 0;
        layer->getDeviceProperties().setFileReadLocalFile (target.getFullPathName());
        layer->queueOpenFileForRead ("/Presets/Bass", "p.veltpreset");
        // The argument asks for the read to end with the root start tag. The full reads in the
        // other tests leave it out.
        layer->queueFileRead (true);
        layer->queueFileClose();
        ASSERT_TRUE (drain());
        ASSERT_TRUE (test::pumpMessagesUntil ("the read file's write", [&] { return written.load() == 1; })) << logs.lines().joinIntoString ("\n");

        juce::MemoryBlock stored;
        target.loadFileAsData (stored);
        EXPECT_EQ (stored.getSize(), c.stored);
        EXPECT_TRUE (Bytes ((const std::uint8_t*) stored.getData(), (const std::uint8_t*) stored.getData() + stored.getSize())
                     == Bytes (c.content.begin(), c.content.begin() + (std::ptrdiff_t) c.stored));
    }
}

TEST_F (PelundCommTest, AListingIsWrittenIntoTheTreePathFirstAndHeardEvenWhenUnchanged)
{
    struct Heard : juce::ValueTree::Listener
    {
        // Records the names in the order of the notifications, which is what the test is about.
        // The values are read from the tree afterwards.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override  { ids.add (id.toString()); }
        juce::StringArray ids;
    } heard;

    auto deviceTree = layer->getDeviceProperties().getTree();
    ASSERT_TRUE (deviceTree.isValid());
    // A ValueTree listener belongs to this handle and not to the shared node, so the same object
    // has to stay alive while waiting and be used to remove it.
    deviceTree.addListener (&heard);

    // Two entries, each a zero-ended name, a 16-bit attribute word and a 16-bit number, high byte
    // first. 0x0011 is listed as DIR and ARCHIVE with the number 3, attribute 0 as FILE with 9.
    // The line feed in the second name must not break the listing's lines, so it is written as
    // \0A.
    Bytes data { 'S', 'o', 'n', 'g', 's', 0, 0x00, 0x11, 0x00, 0x03, 'a', '\n', 'b', 0, 0, 0, 0, 9 };
    // The block's 8-byte header: the length, 18 here, low byte first, then offset 0. The length
    // fits into one byte, so the others stay zero.
    Bytes block { (std::uint8_t) data.size(), 0, 0, 0, 0, 0, 0, 0 };
    block.insert (block.end(), data.begin(), data.end());

    // The second round writes the same values. A ValueTree does not notify for an unchanged
    // property by itself, yet a listener waiting for a refreshed listing has to hear of it.
    for (int round = 0; round < 2; ++round)
        layer->parseDirectoryListing ("/Presets", { block });

    ASSERT_TRUE (test::pumpMessagesUntil ("the listing's posted reports", [&] { return heard.ids.size() >= 4; }));
    deviceTree.removeListener (&heard);

    // The path comes before the data in both rounds, so a listener that reacts to the data already
    // finds the path it belongs to.
    EXPECT_EQ (heard.ids, juce::StringArray ({ "fileListDirectoryPath", "fileListDirectoryData", "fileListDirectoryPath", "fileListDirectoryData" }));
    EXPECT_EQ (deviceTree["fileListDirectoryPath"].toString(), "/Presets");
    EXPECT_EQ (deviceTree["fileListDirectoryData"].toString(), "Songs  DIR  ARCHIVE 3\r\na\\0Ab  FILE 9\r\n");
    EXPECT_TRUE (logs.contains ("bytes in names written as"));
}

TEST_F (PelundCommTest, AStoredReadReportsItsOutcomeAndNeverEmptiesTheTarget)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "song.veltsong";
    ASSERT_TRUE (target.replaceWithText ("old"));

    // A block of only a header with length 0 carries no file content. The store reports that and
    // leaves the old file in place instead of replacing it with an empty one.
    const auto nothing = layer->storeReadFile (target, { Bytes (8, 0) });
    EXPECT_EQ (nothing.kind, PelundComm::ReadOutcome::nothingReceived);
    EXPECT_EQ (target.loadFileAsString(), "old");

    Bytes block { 3, 0, 0, 0, 0, 0, 0, 0, 'n', 'e', 'w' };
    // The block holds length 3, offset 0 and the three letters. The empty block behind it adds
    // nothing, so 3 bytes are written and the headers do not end up in the file.
    const auto written = layer->storeReadFile (target, { block, Bytes (8, 0) });
    EXPECT_EQ (written.kind, PelundComm::ReadOutcome::written);
    EXPECT_EQ (written.bytesWritten, 3);
    EXPECT_EQ (target.loadFileAsString(), "new");
}

//==================================================================================================

TEST (PelundCommSimulatorTest, ConnectsReadsTheSerialNumberPollsAndSurvivesUnansweredRequests)
{
    test::ScopedTestFolder folder;
    juce::ValueTree applicationTree = applicationTreeWithSettings(), runtimeTree ("RuntimeRoot");

    CommOptions options;
    // The serial transport wraps the simulated device, which works on a folder of its own and
    // answers with the serial number the test waits for. Everything runs in this process.
    options.serialTransport = std::make_unique<VeltCommSimulator> (std::make_unique<KiruDeviceSimulator> (folder / "device", "K2SIM00001"));
    // This and the options below replace the layer's ways to the computer: no MIDI hub, a fake
    // MIDI system, a volume search that finds nothing and a cleanup that does nothing. The result
    // then does not depend on the computer the test runs on.
    options.useMidiHub = false;
    options.midiSystem = std::make_shared<FakeMidiSystem>();
    options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
    options.cleanUpTempUpdateFolder = [] {};

    test::ScopedLogCapture logs;
    // The options hold the transport in a unique_ptr, so they can only be moved in, and the layer
    // owns the simulator from here on.
    PelundComm layer (std::move (options));
    layer.start (applicationTree, runtimeTree);
    CommProperties link;
    link.attachExisting (runtimeTree);
    layer.setEnabled (true);

    ASSERT_TRUE (test::pumpMessagesUntil ("the layer's detection of the simulator", [&] { return link.getHardwareSerialNumber() == "K2SIM00001"; }));

    // Polling: the simulator's battery level reaches the tree.
    const auto deviceTree = layer.getDeviceProperties().getTree();
    ASSERT_TRUE (test::pumpMessagesUntil ("the battery poll", [&] { return (int) deviceTree["batteryChargePercent"] == 100; }));

    // The first-generation simulator knows no folder counters: the request fails with its text,
    // and what is queued behind it still leaves.
    layer.queueRequestSongDirWriteCounter();
    layer.queueRequestPresetDirWriteCounter();
    // Queued last, so that its value in the tree shows that the queue went on past both failed
    // requests.
    layer.queueUserCallback (42);
    ASSERT_TRUE (test::pumpMessagesUntil ("the counters' failures", [&]
    {
        return logs.contains ("[critical comms error: queueRequestSongDirWriteCounter failure ]")
            && logs.contains ("[critical comms error: queueRequestPresetDirWriteCounter failure ]")
            && (int) link.getTree()["userCallback"] == 42;
    }));
    // Failed requests alone must not count as a lost link.
    EXPECT_TRUE (layer.isConnected());
    layer.stop();
}
