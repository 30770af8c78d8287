// The protocol engine against the Python device peer as a second-generation device: raw GETs and
// SETs of the State, Looper, Audio Engine and File groups, the file store's bulk transfers (a
// written file read back and compared with cmp, its CRC against crcmod, a folder listing against
// the folder), the content records with their sizes and the patch blocks. The peer is written from
// the protocol, so agreement here means both sides frame the new groups the same way. One peer and
// one connection for the whole suite.

#include "harness/BulkRecords.h"
#include "harness/Crc16Arc.h"
#include "harness/PeerSession.h"
#include "harness/TestCommandLayer.h"

#include "comm/protocol/BulkTransferHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    // File ids serve GETs and SETs alike, and the peer's record is filtered by them too, as in
    // files (fileOpenForRead).
    constexpr std::uint8_t stateGroup = 3, looperGroup = 7, audioGroup = 2, fileGroup = 9, systemGroup = 1;
    constexpr std::uint16_t fileOpenForRead = 0, fileOpenForWrite = 1, fileClose = 2, fileCrc = 6;

    /** 128-byte text fields, each zero-filled after its text. */
    Bytes fields (std::initializer_list<const char*> texts)
    {
        // The final size is the old size plus 128 whatever the text's length, so a text over 128
        // bytes would be cut and have no zero after it. { "/Songs", "random.bin" } gives 256
        // bytes, with the second text starting at 128.
        Bytes out;
        for (const auto* text : texts)
        {
            const auto length = std::strlen (text);
            out.insert (out.end(), text, text + length);
            out.resize (out.size() + 128 - length, 0);
        }
        return out;
    }

    // Low byte first, the opposite of the CRC in recordBlock: 500 is 0x1F4 and becomes F4 01 00
    // 00.
    Bytes le32 (std::uint32_t v)   { return { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; }

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // CRC-16/ARC as the device computes it (crcmod checks the file CRC).
    std::uint16_t crcOf (const Bytes& bytes)    { return crc16Arc (bytes); }

    /** [CRC-16 hi][lo][part] + the record. */
    Bytes recordBlock (std::uint8_t part, const Bytes& record)
    {
        // The CRC covers the record alone, not the part byte. A CRC of 0x1234 for part 1 puts 12
        // 34 01 in front of the record.
        const auto crc = crcOf (record);
        return Bytes { (std::uint8_t) (crc >> 8), (std::uint8_t) crc, part } + record;
    }

    Bytes joinedData (BulkTransferRecord::Blocks blocks, size_t header)
    {
        juce::MemoryOutputStream joined;
        // header is the number of leading bytes that belong to the framing of a block rather than
        // to its content; callers pass 8, the header length fileWrite also uses.
        BulkTransferHelper::writeFlaggedBlocks (blocks, joined, header);
        // The bytes are copied out here because getData points into the stream's own buffer, which
        // ends with this function.
        return Bytes ((const std::uint8_t*) joined.getData(), (const std::uint8_t*) joined.getData() + joined.getDataSize());
    }

    /** A folder listing's records: name, attributes, number. */
    struct ListingEntry
    {
        juce::String name;
        int attributes, number;
        // Ordering by name is enough for sorting, since names within one folder are unique.
        // Equality still compares all three fields, so a wrong attribute or number shows up after
        // the sort.
        bool operator< (const ListingEntry& o) const   { return name < o.name; }
        bool operator== (const ListingEntry& o) const  { return name == o.name && attributes == o.attributes && number == o.number; }
    };

    // Walks records of a zero-terminated name followed by two 16-bit numbers, high byte first. For
    // "Archive" at offset 0 the zero is at 7, the attributes at 8 and 9, the number at 10 and 11,
    // and the next record starts at 12.
    std::vector<ListingEntry> parseListing (const Bytes& data)
    {
        std::vector<ListingEntry> entries;
        for (size_t i = 0; i < data.size();)
        {
            const auto end = std::find (data.begin() + (std::ptrdiff_t) i, data.end(), 0);
            const auto at = (size_t) (end - data.begin());
            // The last byte of a record is at + 4 and must lie inside the data. An incomplete tail
            // ends the parse and is dropped, so the caller sees it as a missing entry.
            if (end == data.end() || at + 4 >= data.size())
                break;
            entries.push_back ({ juce::String::fromUTF8 ((const char*) data.data() + i, (int) (at - i)),
                                 data[at + 1] << 8 | data[at + 2], data[at + 3] << 8 | data[at + 4] });
            i = at + 5;
        }
        return entries;
    }

    // Lets gtest print the entries when a comparison fails. It has to stay in the namespace of
    // ListingEntry, or the lookup by argument type does not find it.
    std::ostream& operator<< (std::ostream& s, const ListingEntry& e)
    {
        return s << e.name << " " << e.attributes << " " << e.number;
    }

    /** The engine with its trees on the peer's session. */
    struct EngineSession : peerlink::Session
    {
        EngineSession()
        {
            // The wrapper is a local, but the tree it puts under applicationTree stays there for
            // the engine, so this must come before start.
            KiruAppProperties app;
            app.attachOrCreate (applicationTree);

            engine = std::make_unique<TestCommandLayer> (peerLinkOptions (peer.getPortPath()));
            engine->start (applicationTree, runtimeTree);
            // Attaching needs a comm tree that is already under runtimeTree, so it follows start.
            // connect then watches the link through that same tree.
            link.attachExisting (runtimeTree);
            connect (*engine, link);
        }

        juce::ValueTree applicationTree { "PelundType" };
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        CommProperties link;
        // Declared last so that it is destroyed first, while the trees, the link and the base
        // session's peer still exist.
        std::unique_ptr<TestCommandLayer> engine;
    };

    // Replies and log lines of earlier tests may still be in the shared session, so the helpers
    // and tests compare with a count taken beforehand instead of with zero.
    class SecondGenerationPeer : public peerlink::SharedSessionTest<EngineSession>
    {
    protected:
        TestCommandLayer& engine()    { return *session->engine; }

        /** Queues a GET or SET and waits until the queue has passed it; false when it failed. */
        bool request (bool isSet, std::uint8_t group, std::uint16_t id, Bytes payload)
        {
            // The callback shares ownership of the flag. If the drain gives up and the request
            // fails later, the callback still writes to live memory and not to a finished stack
            // frame; the atomic covers a call from another thread.
            auto failed = std::make_shared<std::atomic<bool>> (false);
            const auto name = juce::String (isSet ? "SET " : "GET ") + juce::String (group) + "/" + juce::String (id);
            const auto onFailure = [failed] { failed->store (true); };

            if (isSet)
                engine().queueSetRequest (name, group, id, std::move (payload), {}, onFailure);
            else
                engine().queueGetRequest (name, group, id, std::move (payload), {}, onFailure);

            // The flag means something only once the queue has passed the request, so the drain
            // comes first. The result is true when no failure was reported, which does not by
            // itself prove that a reply with data came; get checks that separately.
            EXPECT_TRUE (peerlink::drainQueue (engine())) << name;
            return ! failed->load();
        }

        /** The data of the last reply to (group, id). */
        std::optional<Bytes> lastReply (std::uint8_t group, std::uint16_t id)
        {
            // The same id may have been asked before, as State 45 is below, so the search runs
            // from the newest reply backwards.
            const auto replies = engine().getReplies();
            for (auto r = replies.rbegin(); r != replies.rend(); ++r)
                if (r->group == group && r->id == id)
                    return r->data;
            return std::nullopt;
        }

        std::optional<Bytes> get (std::uint8_t group, std::uint16_t id, Bytes payload = {})
        {
            // Without this count, a GET that brought no new reply would return the data of an
            // earlier GET of the same id.
            const auto before = engine().getReplies().size();
            if (! request (false, group, id, std::move (payload)) || engine().getReplies().size() == before)
                return std::nullopt;
            return lastReply (group, id);
        }

        // Counts over the whole log of the session, so callers take the number before an action
        // and look for a rise.
        int criticalErrors()
        {
            int n = 0;
            for (const auto& line : session->logs.lines())
                n += line.contains ("[critical comms error:") ? 1 : 0;
            return n;
        }

        /** Runs a transfer to its end; a pull's received blocks, or none when it did not complete. */
        std::optional<BulkTransferRecord::Blocks> run (BulkTransferRecord record)
        {
            // Stays empty for a push, which gets no onComplete, and for a pull that ended without
            // completing. The callback shares ownership, so it may outlive this call.
            auto received = std::make_shared<std::optional<BulkTransferRecord::Blocks>>();
            if (record.isPull)
                record.onComplete = [received] (BulkTransferRecord::Blocks blocks) { *received = std::move (blocks); };
            engine().addBulkTransfer (std::move (record), {}, {}, "peer test");
            // Waits for the transfer to leave the engine, however it ended. Success has to be read
            // from the returned blocks for a pull and from criticalErrors for a push.
            EXPECT_TRUE (test::pumpMessagesUntil ("the transfer to end", [&] { return engine().getBulkTransferCount() == 0; }));
            return *received;
        }

        static BulkTransferRecord fileWrite (const Bytes& data)
        {
            BulkTransferHelper helper (TYPE_FILE_TRANSFER, 8, BulkTransferHelper::bySize, (std::uint32_t) data.size(),
                                       [&] (BulkTransferHelper* h)
                                       {
                                           // Builds one block: the header must come first, then
                                           // the slice of data that begins at chunkOffset and is
                                           // chunkLength bytes long.
                                           h->appendChunkHeader();
                                           h->appendBytes (data.data() + h->chunkOffset, h->chunkLength);
                                       });
            BulkTransferRecord record = std::move (helper);
            return record;
        }
    };
}

//==================================================================================================
TEST_F (SecondGenerationPeer, SettingsOfTheNewGroupsReadBackAsSet)
{
    // set and read are separate because the reply may differ from what was sent: the volume goes
    // out as one byte and comes back as four, low byte first.
    struct Case { const char* what; std::uint8_t group; std::uint16_t id; Bytes set; Bytes read; };
    Bytes songName (63, 0);
    std::memcpy (songName.data(), "Evening", 7);
    // The tempo is 97.25 x 100 = 9725 = 0x25FD. In the last case 0x77 goes to 0x3010, the id of
    // the request, and the remaining bytes name a second address, 0x5019, and its value 0xFE.
    const Case cases[] {
        { "song name, a 63-byte field",      stateGroup,  21,     songName,            songName },
        { "amp volume, set as a byte",       stateGroup,  1,      { 42 },              { 42, 0, 0, 0 } },
        { "tempo 97.25 x 100, big-endian",   looperGroup, 7,      { 0x25, 0xFD },      { 0x25, 0xFD } },
        { "bass tuning bytes",               stateGroup,  10,     { 36, 43, 48 },      { 36, 43, 48 } },
        { "two patch writes in one packet",  audioGroup,  0x3010, { 0x77, 0x50, 0x19, 0xFE }, { 0x77 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (request (true, c.group, c.id, c.set));
        // An empty optional never equals a Bytes value, so a missing reply fails here as well as a
        // wrong one.
        EXPECT_EQ (get (c.group, c.id), c.read);
    }
    EXPECT_EQ (get (audioGroup, 0x5019), (Bytes { 0xFE })) << "the second write of the packet";

    // Slots: the 129-byte assignment and the one-byte selection reach the peer as sent.
    Bytes assign (129, 0);
    // The 16 characters go in without a terminator because the buffer is already zero. The name
    // field takes bytes 0 to 127, which leaves byte 128 for the slot number.
    std::memcpy (assign.data(), "Evening.veltsong", 16);
    assign[128] = 3;
    ASSERT_TRUE (request (true, stateGroup, 42, assign));
    ASSERT_TRUE (request (true, stateGroup, 37, { 3 }));
    const auto slots = session->settle().slots();
    ASSERT_EQ (slots.size(), 2u);
    EXPECT_EQ (slots[0]["name"].toString(), "Evening.veltsong");
    EXPECT_EQ ((int) slots[0]["slot"], 3);
    EXPECT_EQ (slots[1]["action"].toString(), "select");
    // Sent after the slots were read, so this 3-byte payload cannot disturb the count of two
    // above.
    EXPECT_FALSE (request (true, stateGroup, 42, { 1, 2, 3 })) << "an assignment of the wrong length is refused";
}

TEST_F (SecondGenerationPeer, AWrittenFileReadsBackByteForByteWithCrcmodsCrc)
{
    Bytes data (100 * 1024);
    // A fixed seed gives the same bytes on each run, and random content makes lost, repeated or
    // swapped blocks visible to cmp.
    juce::Random random (1215);
    for (auto& b : data)
        b = (std::uint8_t) random.nextInt (256);

    const auto countersBefore = get (stateGroup, 45);
    ASSERT_TRUE (countersBefore.has_value());

    // run returns nothing for a push, so an unchanged error count is the sign that the write went
    // through.
    const int errorsBefore = criticalErrors();
    // The pushed blocks go to whichever file is open, so the order is open, push, close. The file
    // is closed before cmp looks at it and before it is opened again for reading.
    ASSERT_TRUE (request (true, fileGroup, fileOpenForWrite, fields ({ "/Songs", "random.bin" })));
    run (fileWrite (data));
    ASSERT_TRUE (request (true, fileGroup, fileClose, {}));
    EXPECT_EQ (criticalErrors(), errorsBefore);

    const auto original = session->folder / "random.bin";
    ASSERT_TRUE (original.replaceWithData (data.data(), data.size()));
    const auto onDevice = session->store.getChildFile ("Songs/random.bin");
    EXPECT_EQ (test::runProcess ({ "cmp", original.getFullPathName(), onDevice.getFullPathName() }).exitCode, 0) << "the file the peer wrote";

    ASSERT_TRUE (request (true, fileGroup, fileOpenForRead, fields ({ "/Songs", "random.bin" })));
    // The request is eight zero bytes with no path, because the file was chosen by the open before
    // it. A listing, which has no open, appends its path to the same eight bytes.
    const auto pulled = run (makePullRecord (TYPE_FILE_TRANSFER, { Bytes (8, 0) }, true, {}));
    // Closed before the pull's result is asserted, so that a failed pull does not leave a file
    // open on the peer for the tests that follow.
    ASSERT_TRUE (request (true, fileGroup, fileClose, {}));
    ASSERT_TRUE (pulled.has_value());
    const auto readBack = joinedData (*pulled, 8);
    const auto copy = session->folder / "read-back.bin";
    ASSERT_TRUE (copy.replaceWithData (readBack.data(), readBack.size()));
    EXPECT_EQ (test::runProcess ({ "cmp", original.getFullPathName(), copy.getFullPathName() }).exitCode, 0) << "the file read back";

    const auto crcmod = test::runPython ({ "-c", "import crcmod.predefined, sys; "
                                                 "print('%04x' % crcmod.predefined.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                           original.getFullPathName() });
    ASSERT_EQ (crcmod.exitCode, 0) << crcmod.output;
    const auto crc = get (fileGroup, fileCrc, fields ({ "/Songs", "random.bin" }));
    ASSERT_TRUE (crc.has_value());
    ASSERT_EQ (crc->size(), 2u);
    // Both sides become four lower-case hex digits: group size 0 leaves out the spaces, so bytes
    // 0A BC read "0abc", as '%04x' prints them. trim removes the newline from print.
    EXPECT_EQ (juce::String::toHexString (crc->data(), 2, 0), crcmod.output.trim());

    const auto countersAfter = get (stateGroup, 45);
    ASSERT_TRUE (countersAfter.has_value());
    EXPECT_NE (*countersAfter, *countersBefore) << "the song folder's write counter rose";
}

TEST_F (SecondGenerationPeer, AListingMatchesThePeersFolder)
{
    // The entries are made directly on disk, so the listing is tested without relying on the file
    // transfers.
    const auto folder = session->store.getChildFile ("Presets/Chord");
    ASSERT_TRUE (folder.getChildFile ("Warm Pad.veltpreset").replaceWithText ("pad"));
    ASSERT_TRUE (folder.getChildFile ("Bright.veltpreset").replaceWithText ("bright keys"));
    ASSERT_TRUE (folder.getChildFile ("Archive").createDirectory());

    const auto pulled = run (makePullRecord (TYPE_DIRECTORY_LS, { Bytes (8, 0) + fields ({ "/Presets/Chord" }) }, true, {}));
    ASSERT_TRUE (pulled.has_value());
    auto entries = parseListing (joinedData (*pulled, 8));

    std::vector<ListingEntry> expected;
    // Expectations come from the folder as it is now, so anything else lying in it is expected
    // too.
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        juce::MemoryBlock content;
        if (! child.isDirectory())
            child.loadFileAsData (content);
        const Bytes bytes ((const std::uint8_t*) content.getData(), (const std::uint8_t*) content.getData() + content.getSize());
        // A folder is 0x01 with number 0; a file is 0x10 with the CRC of its content as the
        // number.
        expected.push_back ({ child.getFileName(), child.isDirectory() ? 0x01 : 0x10, child.isDirectory() ? 0 : crcOf (bytes) });
    }

    // Neither the peer nor findChildFiles promises an order, so both lists are sorted before they
    // are compared.
    std::sort (entries.begin(), entries.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (entries, expected);
}

TEST_F (SecondGenerationPeer, ARefusedOpenFailsItsRequestAndAWriteWithoutAFileFailsItsPush)
{
    EXPECT_FALSE (request (true, fileGroup, fileOpenForRead, fields ({ "/Songs", "missing.veltsong" })));
    const auto refused = session->settle().files (fileOpenForRead);
    ASSERT_EQ (refused.size(), 1u);
    EXPECT_EQ ((int) refused.front()["error"], 15);

    const int errorsBefore = criticalErrors();
    run (fileWrite (Bytes (10, 0xAB)));
    // The log line may arrive after the transfer has left the engine, so this polls for it instead
    // of comparing once.
    EXPECT_TRUE (test::pumpMessagesUntil ("the push's failure in the log", [&] { return criticalErrors() > errorsBefore; }))
        << "a file block with no file open is refused by the device";
    EXPECT_FALSE (session->store.getChildFile ("Songs/missing.veltsong").exists());
    // Also shows that the refused open above left no file open on the peer.
    EXPECT_FALSE (request (true, fileGroup, fileClose, {})) << "nothing is open";
}

TEST_F (SecondGenerationPeer, ContentRecordsAndPatchBlocksHaveTheirSizes)
{
    // A push of three 177-byte modifier records, one block each, saved with System 8; then the
    // pull of the first 500 bytes reports three records.
    constexpr std::uint8_t part = 1;
    std::vector<Bytes> records;
    for (int r = 0; r < 3; ++r)
    {
        Bytes record (177);
        // Neighbouring records differ by 40 at each position, so a swapped record would show.
        // Values wrap at 256: record 2, byte 176 is 80 + 176 = 256, stored as 0.
        for (size_t k = 0; k < record.size(); ++k)
            record[k] = (std::uint8_t) (r * 40 + k);
        records.push_back (record);
    }

    BulkTransferRecord push;
    push.type = TYPE_MODIFIER;
    push.saveCommandId = KiruProtocol::kSystemParameterSaveModifiers;
    // Each record travels in its own block with its own CRC, and all three name the same part.
    for (const auto& record : records)
        push.blocks.push_back (recordBlock (part, record));
    const int errorsBefore = criticalErrors();
    run (std::move (push));
    EXPECT_EQ (criticalErrors(), errorsBefore);
    const auto record = session->settle();
    EXPECT_EQ (record.of ("rx-block").size(), 3u);
    EXPECT_TRUE (record.of ("rx-invalid").empty()) << "the peer took every record\n" << record.describe();

    // Twelve bytes: four with the part in the third, then a start of 0 and a length of 500, both
    // low byte first.
    const Bytes firstRecords = Bytes { 0, 0, part, 0 } + le32 (0) + le32 (500);
    const auto pulled = run (makePullRecord (TYPE_MODIFIER, { firstRecords }, false, {}));
    ASSERT_TRUE (pulled.has_value());
    ASSERT_EQ (pulled->size(), 1u);
    const auto& block = pulled->front();
    // The reply carries twelve bytes of its own before the 500 requested ones.
    ASSERT_EQ (block.size(), 12u + 500u);
    EXPECT_EQ (block[3], 3) << "the number of records the device holds";
    // The records hold 3 x 177 = 531 bytes, so 500 bytes end inside the third: 354 from the first
    // two and 146 from the last. The push's CRC and part bytes must not appear in between.
    const auto joined = records[0] + records[1] + records[2];
    EXPECT_EQ (Bytes (block.begin() + 12, block.end()), Bytes (joined.begin(), joined.begin() + 500));

    // The five patch blocks: three header bytes, then 221, 128, 128, 128 and 52 patch bytes; a
    // write through group 2 shows in its block.
    ASSERT_TRUE (this->request (true, audioGroup, 0x3021, { 0x5A }));
    // One pull with five requests, whose second byte is the block index; the replies are expected
    // in that same order.
    const auto patch = run (makePullRecord (TYPE_SYNTH_PATCH, { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 } }, false, {}));
    ASSERT_TRUE (patch.has_value());
    ASSERT_EQ (patch->size(), 5u);
    const size_t sizes[] { 221, 128, 128, 128, 52 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ ((*patch)[i].size(), 3 + sizes[i]) << "block " << i;
    // The write to 0x3021 shows in block 2 at patch byte 0x21, which is index 3 + 33 = 36 after
    // the header. The size is asserted first so that the next line cannot read past the end.
    ASSERT_GT ((*patch)[2].size(), 3u + 0x21);
    EXPECT_EQ ((*patch)[2][3 + 0x21], 0x5A);
}
