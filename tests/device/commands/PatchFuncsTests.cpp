// The parameter address table in both directions: the table itself against the device's address
// map, a patch change through the link's senders to the exact group-2 SET bytes on a scripted
// transport, and pulled patch blocks into the tree without an echo to the device.

#include "ScriptedDevice.h"
#include "harness/TestCommandLayer.h"
#include "support/TestHelpers.h"

#include "device/commands/Kiru_PatchFuncs.h"

#include <gtest/gtest.h>

#include <set>

using Bytes = std::vector<std::uint8_t>;
using namespace Kiru_PatchFuncs;

namespace
{
    // Linear search by address. The pointer refers to the table's own element, so it relies on
    // parameterAddresses() handing out a reference to a table that outlives the call.
    const ParameterAddress* findAddress (int address)
    {
        for (const auto& entry : parameterAddresses())
            if (entry.address == address)
                return &entry;

        return nullptr;
    }
}

//==================================================================================================
// The table

TEST (PatchAddressTable, SendersAndReadBackRowsComeFromOneTableOfUniqueAddressesInsideTheirBatches)
{
    const auto& table = parameterAddresses();
    std::set<int> addresses;
    int readBack = 0;

    for (const auto& entry : table)
    {
        // insert() reports false for an address already in the set, so a duplicate fails here with
        // its address printed in hex.
        EXPECT_TRUE (addresses.insert (entry.address).second) << std::hex << entry.address;
        // Ties two separate mappings together: the batch chosen from the address and the block
        // chosen from the target must carry the same index, or a write would travel in another
        // block's batch.
        EXPECT_EQ (Comm::writeBatchIndexForAddress (entry.address), blockOfTarget (entry.target)) << std::hex << entry.address;
        readBack += entry.readBack ? 1 : 0;
    }

    // 494 is five drums of 24 slots, three cymbals of 14, a shaker of 10, three synths of 99 and a
    // mixer of 25. Taking away nine sent-only slots per synth, 27 in all, leaves the 467 read
    // back.
    EXPECT_EQ (table.size(), 494u);
    EXPECT_EQ (readBack, 467);

    // The read-back rows are exactly the table's read-back entries, block by block, in table order.
    const size_t rowsPerBlock[] = { 172, 90, 90, 90, 25 };
    const std::uint16_t bases[] = { 0x1000, 0x2000, 0x3000, 0x4000, 0x5000 };
    const auto& tables = patchReadbackTables();
    size_t rows = 0;

    for (size_t b = 0; b < tables.size(); ++b)
    {
        // A fatal check, because front() on the next line must not run on an empty block table.
        ASSERT_EQ (tables[b].size(), rowsPerBlock[b]) << b;
        EXPECT_EQ (tables[b].front().address, bases[b]) << b;

        // Starts again at -1 for each block, so that index 0 passes. Strictly rising indices then
        // prove both table order and the absence of a repeated row within the block.
        int previous = -1;
        for (const auto& row : tables[b])
        {
            EXPECT_GT (row.parameterIndex, previous);
            previous = row.parameterIndex;
            // parameterIndex is a position in the whole address table, not within the block, which
            // is why it can be used directly as a subscript here.
            EXPECT_EQ (table[(size_t) row.parameterIndex].address, row.address);
            EXPECT_TRUE (table[(size_t) row.parameterIndex].readBack);
        }

        rows += tables[b].size();
    }

    EXPECT_EQ (rows, 467u);
    // A block must reach its highest read-back address: the low byte, plus the three header bytes,
    // plus one. The shaker's 0x10DB gives 219 + 3 + 1 = 223, the synths' 0x7F gives 131 and the
    // mixer's 0x2D gives 49.
    EXPECT_EQ (requiredBlockLength (0), 223);
    EXPECT_EQ (requiredBlockLength (1), 131);
    EXPECT_EQ (requiredBlockLength (4), 49);
}

TEST (PatchAddressTable, TwentySevenSynthAddressesAreSentButNotReadBack)
{
    std::set<int> sentOnly;
    for (const auto& entry : parameterAddresses())
        if (! entry.readBack)
            sentOnly.insert (entry.address);

    // Nine addresses per synth: the run 0x30 to 0x37 and the single 0x51. Comparing whole sets
    // also proves that no drum, cymbal, shaker or mixer entry is sent-only.
    std::set<int> expected;
    for (int base : { 0x2000, 0x3000, 0x4000 })
    {
        for (int offset = 0x30; offset <= 0x37; ++offset)
            expected.insert (base + offset);
        expected.insert (base + 0x51);
    }

    EXPECT_EQ (sentOnly, expected);
}

TEST (PatchAddressTable, AddressesOfTellingParameters)
{
    struct Case { int address; PatchTarget target; const char* name; };
    const Case cases[] = {
        { 0x1000, PatchTarget::drum0, "drumMode" },     { 0x1010, PatchTarget::drum0, "fuzz" },
        { 0x1064, PatchTarget::drum0, "level" },        { 0x108C, PatchTarget::drum0, "note" },
        { 0x1014, PatchTarget::drum1, "drumMode" },     { 0x108E, PatchTarget::drum2, "note" },
        { 0x1091, PatchTarget::cymbal0, "cymbalMode" }, { 0x10C1, PatchTarget::cymbal0, "level" },
        { 0x10C9, PatchTarget::cymbal2, "level" },      { 0x10CD, PatchTarget::shaker, "shakerMode" },
        { 0x10DB, PatchTarget::shaker, "fx" },          { 0x2000, PatchTarget::bassSynth, "synthMode" },
        { 0x2030, PatchTarget::bassSynth, "vca2EnvAttack" }, { 0x402F, PatchTarget::leadSynth, "filterEnvReleaseVelocity" },
        { 0x4044, PatchTarget::leadSynth, "wgMode" },   { 0x404D, PatchTarget::leadSynth, "filterCutoff" },
        { 0x407F, PatchTarget::leadSynth, "modSource4_3Weight" }, { 0x3051, PatchTarget::chordsSynth, "filterResonanceEnv" },
        { 0x5002, PatchTarget::mixer, "part1MixFxA" },  { 0x500A, PatchTarget::mixer, "part2MixFxA" },
        { 0x5019, PatchTarget::mixer, "drumsReverbLevel" }, { 0x5023, PatchTarget::mixer, "delayTempoSync" },
        { 0x5026, PatchTarget::mixer, "reverbPreDelay" }, { 0x502D, PatchTarget::mixer, "reverbLevel" },
    };

    for (const auto& c : cases)
    {
        const auto* entry = findAddress (c.address);
        ASSERT_NE (entry, nullptr) << std::hex << c.address;
        EXPECT_EQ (entry->target, c.target) << std::hex << c.address;
        EXPECT_STREQ (entry->name, c.name) << std::hex << c.address;
    }

    // These fall in the gaps of the layout. For example, 0x1011 follows drum 0's last low slot at
    // 0x1010 but lies before drum 1 starts at 0x1014, and 0x502E is one past the mixer's last
    // address.
    for (int unnamed : { 0x1011, 0x10C4, 0x10D4, 0x200C, 0x2038, 0x2064, 0x5004, 0x501A, 0x502E })
        EXPECT_EQ (findAddress (unnamed), nullptr) << std::hex << unnamed;
}

//==================================================================================================
// Both directions on the link's mirror

namespace
{
    // Runs the command layer against a scripted device, with two property wrappers over one shared
    // tree. The senders are bound to `mirror`, while `other` plays a second owner whose changes
    // must reach the device through that shared tree. Tests that need traffic call connect()
    // themselves; the rest work on the tree and the write batches without a connection.
    class PatchLinkTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            engine = std::make_unique<TestCommandLayer> (scriptedDeviceOptions (device, transport));
            engine->start (applicationTree, runtimeTree);

            // The order matters: `mirror` creates the tree's content before the senders are bound
            // to it, and `other` attaches last because it expects the content to exist.
            root.appendChild (deviceType, nullptr);
            mirror.attachOrCreate (deviceType);
            bindParameterSenders (mirror, *engine);
            mirror.setListening (true);

            other.attachExisting (deviceType);
            other.setListening (true);
        }

        void TearDown() override
        {
            // Stops the engine while the device and the trees are still alive, since the fixture's
            // members are destroyed after TearDown.
            engine->stop();
        }

        bool connect()
        {
            // Enabling merely starts the process, so the message loop has to run until the engine
            // reports a connection. Callers assert the result, as their later expectations mean
            // nothing without it.
            engine->setEnabled (true);
            return test::pumpMessagesUntil ("the engine to connect", [&] { return engine->isConnected(); });
        }

        /** Every [address hi][address lo][value] the device received in group-2 SETs, once the
            batches have drained. */
        std::vector<std::array<std::uint8_t, 3>> receivedWrites()
        {
            // A write can be waiting in a scheduled batch, in the send queue or in a send under
            // way. All three must be empty before the device's record is read, or late writes
            // would be missed.
            test::pumpMessagesUntil ("the write batches to be sent", [&]
            {
                for (int b = 0; b < Comm::numWriteBatches; ++b)
                    if (engine->isWriteBatchScheduled (b))
                        return false;
                return ! engine->isSendEventActiveNow() && engine->getSendQueueSize() == 0;
            });

            std::vector<std::array<std::uint8_t, 3>> writes;
            // Bytes 3, 2 open a group-2 SET, and address-value triples follow from index 2. A
            // packet 03 02 40 4D 64 50 2D FF thus yields two writes. The loop bound drops an
            // incomplete triple at the end.
            for (const auto& p : device.getReceived())
                if (p.size() >= 2 && p[0] == 3 && p[1] == 2)
                    for (size_t i = 2; i + 3 <= p.size(); i += 3)
                        writes.push_back ({ p[i], p[i + 1], p[i + 2] });

            return writes;
        }

        // Sums what is held in all the batches, so that a comparison before and after a step shows
        // whether the step queued anything for the device.
        size_t waitingWrites() const
        {
            size_t n = 0;
            for (int b = 0; b < Comm::numWriteBatches; ++b)
                n += engine->getWriteBatchSize (b);
            return n;
        }

        static BulkTransferRecord::Blocks patternBlocks()
        {
            BulkTransferRecord::Blocks blocks;
            for (int b = 0; b < numBlocks; ++b)
            {
                Bytes block ((size_t) requiredBlockLength (b));
                // Multiplying by 7, which shares no factor with 256, keeps all bytes of a block
                // distinct, since no block reaches 256 bytes. The 31 per block separates equal
                // positions in different blocks. A row read from a wrong offset or block therefore
                // shows up: block 0, index 222 holds 1555 mod 256 = 19, and block 4, index 48
                // holds 461 mod 256 = 205.
                for (size_t j = 0; j < block.size(); ++j)
                    block[j] = (std::uint8_t) (j * 7 + (size_t) b * 31 + 1);
                blocks.push_back (std::move (block));
            }
            return blocks;
        }

        juce::ValueTree applicationTree = applicationTreeWithSettings(), runtimeTree { "RuntimeRoot" };
        MiniDevice device;
        ScriptedTransport* transport = nullptr;
        // Members are destroyed in reverse order of declaration, so the engine outlives the
        // wrappers whose senders use it and goes before the device and the transport pointer. Keep
        // this order when adding members.
        std::unique_ptr<TestCommandLayer> engine;

        juce::ValueTree root { "Root" }, deviceType { "PelundType" };
        KiruDeviceProperties mirror, other;
    };

    using Triple = std::array<std::uint8_t, 3>;
}

TEST_F (PatchLinkTest, APatchChangeSendsItsAddressAndLowByteInTheBatchOfItsBlock)
{
    ASSERT_TRUE (connect());

    struct Case { juce::ValueTree tree; const char* property; int value; Triple expected; };
    // The expected third byte is the low byte of the value: 256 becomes 0x00 and -1 becomes 0xFF.
    // The address follows from the target, so level on cymbal 1 is 0x10C1 + 4 = 0x10C5.
    const Case cases[] = {
        { mirror.getSynthPatch (KiruMode::Lead).getTree(), "filterCutoff", 100, { 0x40, 0x4D, 0x64 } },
        { mirror.getSynthPatch (KiruMode::Bass).getTree(), "vca2EnvAttack", 5, { 0x20, 0x30, 0x05 } },
        { mirror.getKitPatch().getDrum (2).getTree(), "note", 40, { 0x10, 0x8E, 0x28 } },
        { mirror.getKitPatch().getShaker().getTree(), "fx", 9, { 0x10, 0xDB, 0x09 } },
        { mirror.getKitPatch().getCymbal (1).getTree(), "level", 77, { 0x10, 0xC5, 0x4D } },
        { mirror.getMixerPatch().getTree(), "part2MixFxA", 80, { 0x50, 0x0A, 0x50 } },
        { mirror.getSynthPatch (KiruMode::Chords).getTree(), "effectParam2", 256, { 0x30, 0x63, 0x00 } },
        { mirror.getMixerPatch().getTree(), "reverbLevel", -1, { 0x50, 0x2D, 0xFF } },
    };

    std::vector<Triple> expected;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.tree.isValid()) << c.property;
        // The case is const and setProperty is not, so a temporary handle is made. Copies of a
        // ValueTree share the same node, so the change still lands in the mirror's tree.
        juce::ValueTree (c.tree).setProperty (c.property, c.value, nullptr);
        expected.push_back (c.expected);
    }

    // A non-parameter property and an unchanged value send nothing.
    mirror.getSynthPatch (KiruMode::Lead).getTree().setProperty ("mode", "Lead", nullptr);
    // filterCutoff already holds 100 from the first case, and a ValueTree does not notify its
    // listeners when a property is set to an equal value.
    mirror.getSynthPatch (KiruMode::Lead).getTree().setProperty ("filterCutoff", 100, nullptr);

    // Each batch keeps the order of its writes; the batches drain independently.
    const auto byBatch = [] (std::vector<Triple> writes)
    {
        // Groups the writes by batch while the stable sort keeps their order inside it. Used on
        // both sides of the comparison, it ignores how the batches interleave but still catches a
        // reordering within one.
        std::stable_sort (writes.begin(), writes.end(), [] (const Triple& a, const Triple& b)
        {
            return Comm::writeBatchIndexForAddress (a[0] << 8 | a[1]) < Comm::writeBatchIndexForAddress (b[0] << 8 | b[1]);
        });
        return writes;
    };

    EXPECT_EQ (byBatch (receivedWrites()), byBatch (expected));
}

TEST_F (PatchLinkTest, UpdateCommandAppendsTheReloadWriteAndBindingTwiceSendsOnce)
{
    ASSERT_TRUE (connect());
    // SetUp has bound the senders once already. If a second binding added to the first, the
    // drumsLevel change below would reach the device twice.
    bindParameterSenders (mirror, *engine);

    // Two identical commands must give two writes, unlike a parameter set again to the value it
    // has. They are issued through `other` but sent by the senders bound to `mirror`.
    other.sendUpdateCommand();
    other.sendUpdateCommand();
    mirror.getMixerPatch().getTree().setProperty ("drumsLevel", 12, nullptr);
    other.getTree().setProperty (KiruDeviceProperties::Ids::updateCommand, 9, nullptr);    // names no batch

    // Compared without sorting by batch, so this also demands that both reload writes arrive ahead
    // of the mixer write at 0x5018.
    EXPECT_EQ (receivedWrites(), (std::vector<Triple> { { 0x00, 0x01, 0x04 }, { 0x00, 0x01, 0x04 }, { 0x50, 0x18, 0x0C } }));
}

TEST_F (PatchLinkTest, ReadBackStoresEveryRowForOtherListenersWithoutAnEcho)
{
    const auto blocks = patternBlocks();
    auto leadSynth = mirror.getSynthPatch (KiruMode::Lead).getTree();
    // Gives a sent-only parameter a value of its own, which the pulled blocks must leave alone. It
    // is set before the baseline is taken, so a write it queues is not mistaken for an echo.
    leadSynth.setProperty ("vca2EnvAttack", 42, nullptr);
    const auto before = waitingWrites();

    struct Heard : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { ++count; }
        int count = 0;
    } heard;
    // Registered on the device node, which also hears property changes in its child trees, and
    // only after the write above, so the count covers the applied blocks alone.
    deviceType.addListener (&heard);

    applyPatchValues (mirror, decodePatchBlocks (blocks));

    EXPECT_EQ (waitingWrites(), before);    // nothing joined a batch
    // A lower bound rather than 467, because a row whose pulled byte equals the value already in
    // the tree raises no notification.
    EXPECT_GT (heard.count, 400);

    struct Case { juce::ValueTree tree; const char* property; int block; int index; };
    // The index is the address's low byte plus the three header bytes: drum 0's note at 0x108C is
    // 140 + 3 = 143, and the lead's wgMode at 0x4044 is 68 + 3 = 71.
    const Case cases[] = {
        { mirror.getKitPatch().getDrum (0).getTree(), "drumMode", 0, 3 },
        { mirror.getKitPatch().getDrum (0).getTree(), "note", 0, 143 },
        { mirror.getKitPatch().getDrum (1).getTree(), "drumMode", 0, 23 },
        { mirror.getKitPatch().getCymbal (0).getTree(), "level", 0, 196 },
        { mirror.getKitPatch().getShaker().getTree(), "fx", 0, 222 },
        { mirror.getSynthPatch (KiruMode::Bass).getTree(), "synthMode", 1, 3 },
        { leadSynth, "filterEnvReleaseVelocity", 3, 50 },
        { leadSynth, "wgMode", 3, 71 },
        { leadSynth, "modSource4_3Weight", 3, 130 },
        { mirror.getMixerPatch().getTree(), "part1MixFxA", 4, 5 },
        { mirror.getMixerPatch().getTree(), "drumsReverbLevel", 4, 28 },
        { mirror.getMixerPatch().getTree(), "reverbLevel", 4, 48 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) c.tree[c.property], (int) blocks[(size_t) c.block][(size_t) c.index]) << c.property;

    // A byte above 127 stays positive; a sent-only parameter keeps its own value.
    bool sawHighByte = false;
    // The pattern does hold such bytes: the lead's filterEnvReleaseVelocity at index 50 is (350 +
    // 93 + 1) mod 256 = 188, which would appear as -68 if the byte were taken as signed.
    for (const auto& entry : parameterAddresses())
        if (entry.target == PatchTarget::leadSynth && entry.readBack)
            sawHighByte |= (int) leadSynth[entry.name] > 127;
    EXPECT_TRUE (sawHighByte);
    EXPECT_EQ ((int) leadSynth["vca2EnvAttack"], 42);

    // The same state again is silent.
    heard.count = 0;
    applyPatchValues (mirror, decodePatchBlocks (blocks));
    EXPECT_EQ (heard.count, 0);
    // The listener is a local and dies before the fixture's tree, so it must be removed first.
    deviceType.removeListener (&heard);
}

TEST_F (PatchLinkTest, AShortBlockDecodesOnlyTheRowsWithinItAndASixthBlockIsIgnored)
{
    auto blocks = patternBlocks();
    // Offsets 0 to 3 are the only mixer addresses within these bytes. The next one, offset 8,
    // would need index 11, so four mixer rows remain.
    blocks[4].resize (10);                          // header + mixer offsets 0-6
    blocks[1].clear();                              // no Bass row at all
    blocks.push_back (Bytes (300, 0xEE));

    const auto values = decodePatchBlocks (blocks);

    // 172 kit rows, none for the emptied Bass block, 90 each for Chords and Lead, and four for the
    // mixer. Any row decoded from the sixth block would raise the total of 356.
    EXPECT_EQ (values.size(), 172u + 0u + 90u + 90u + 4u);
    for (const auto& v : values)
    {
        const auto& entry = parameterAddresses()[(size_t) v.parameterIndex];
        EXPECT_NE (entry.target, PatchTarget::bassSynth);
        if (entry.target == PatchTarget::mixer)
        {
            EXPECT_LT (entry.address - 0x5000 + blockHeaderSize, 10);
        }
    }
}

TEST_F (PatchLinkTest, APatchPullAsksForTheFiveBlocksAndFillsTheTree)
{
    ASSERT_TRUE (connect());
    const auto blocks = patternBlocks();
    // The answers are queued in block order before the request is issued, so the device has one
    // ready for each of the five blocks.
    for (const auto& block : blocks)
        device.queuePullAnswer (block);

    std::atomic<bool> done { false };
    // The completion hands the values on to the message thread, where the tree is changed. They
    // are copied into the posted call because it runs after the completion has returned.
    engine->addBulkTransfer (makePatchDataRequest ([this, &done] (std::vector<PatchValue> values)
    {
        juce::MessageManager::callAsync ([this, &done, values]
        {
            applyPatchValues (mirror, values);
            // Set after the values are applied, so the wait below cannot end on a half-filled
            // tree.
            done = true;
        });
    }), {}, {}, "queueRequestPatchData");

    ASSERT_TRUE (test::pumpMessagesUntil ("the patch request's completion", [&] { return done.load(); }));
    EXPECT_EQ ((int) mirror.getKitPatch().getShaker().getTree()["fx"], (int) blocks[0][222]);
    EXPECT_EQ ((int) mirror.getMixerPatch().getTree()["reverbLevel"], (int) blocks[4][48]);
    // Values stored by a pull must not come back to the device as parameter writes.
    EXPECT_TRUE (receivedWrites().empty());
}

//==================================================================================================
// Every slot against the device's address rules

namespace
{
    /** The address of parameter `p` (its index in its class's list) of `target`, from the device's
        rules: the kit's per-drum, per-cymbal and shaker layout, the synth record's offset runs and
        the mixer's table. -1 for an index the class does not have. */
    int ruleAddress (PatchTarget target, int p)
    {
        // The comparisons below depend on the order of the enumerators: drums 0 to 4, cymbals 5 to
        // 7, shaker 8, Bass, Chords and Lead 9 to 11, mixer 12.
        const auto t = static_cast<int> (target);

        if (target <= PatchTarget::drum4)
        {
            const int i = t;
            // A drum's slots lie in three places: 0 to 16 in a 20-byte stride, 17 to 22 in an
            // 8-byte stride from 0x1064, and 23 in a row of single bytes. Drum 3, slot 18 is
            // 0x1064 + 24 + 1 = 0x107D.
            return p < 17 ? 0x1000 + 20 * i + p : p < 23 ? 0x1064 + 8 * i + (p - 17) : p == 23 ? 0x108C + i : -1;
        }

        if (target <= PatchTarget::cymbal2)
        {
            const int i = t - static_cast<int> (PatchTarget::cymbal0);
            // The same idea with two areas: strides of 16 and then 4. Cymbal 2, slot 11 is 0x10C1
            // + 8 = 0x10C9.
            return p < 11 ? 0x1091 + 16 * i + p : p < 14 ? 0x10C1 + 4 * i + (p - 11) : -1;
        }

        if (target == PatchTarget::shaker)
            return p < 7 ? 0x10CD + p : p < 10 ? 0x10D9 + (p - 7) : -1;

        if (target == PatchTarget::mixer)
        {
            static const int mixer[] { 0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19,
                                       0x1C, 0x1D, 0x1E, 0x1F, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2D };
            return p < (int) std::size (mixer) ? 0x5000 + mixer[p] : -1;
        }

        // The synth record: 0x00-0x0B, 0x10-0x37, 0x44-0x51, 0x56-0x57, 0x5D-0x63, 0x68-0x7F.
        static const std::pair<int, int> runs[] { { 0x00, 0x0B }, { 0x10, 0x37 }, { 0x44, 0x51 }, { 0x56, 0x57 }, { 0x5D, 0x63 }, { 0x68, 0x7F } };
        // Maps Bass, Chords and Lead to 0x2000, 0x3000 and 0x4000.
        const int base = 0x1000 * (t - static_cast<int> (PatchTarget::bassSynth) + 2);
        int index = p;

        // Walks the runs, taking off the length of each one passed until the index falls inside.
        // Slot 52 passes 12 and then 40 addresses, leaving 0, which is the first of the third run,
        // 0x44. The runs hold 99 addresses together, so slot 99 leaves the loop and gives -1.
        for (const auto& [first, last] : runs)
        {
            if (index <= last - first)
                return base + first + index;
            index -= last - first + 1;
        }

        return -1;
    }
}

TEST (PatchAddressTable, EverySlotOfEveryWrapperHasTheAddressOfTheDevicesLayoutInBindingOrder)
{
    const int slotsPerTarget[] { 24, 24, 24, 24, 24, 14, 14, 14, 10, 99, 99, 99, 25 };
    int counted[numTargets] {};
    int previousTarget = -1, previousParameter = -1;

    for (const auto& entry : parameterAddresses())
    {
        const auto t = static_cast<int> (entry.target);
        SCOPED_TRACE (testing::Message() << "target " << t << " slot " << (int) entry.parameter << " " << entry.name);

        // Wrapper by wrapper, each in its class's order.
        EXPECT_GE (t, previousTarget);
        // Slots must start at 0 for a new target and rise by one within it. The initial -1 makes
        // the first entry count as a new target.
        if (t == previousTarget)
            EXPECT_EQ ((int) entry.parameter, previousParameter + 1);
        else
            EXPECT_EQ ((int) entry.parameter, 0);
        previousTarget = t;
        previousParameter = entry.parameter;

        // Compares the table with addresses calculated apart from it. A slot beyond its class's
        // list gives -1 here and fails.
        EXPECT_EQ ((int) entry.address, ruleAddress (entry.target, entry.parameter)) << std::hex << entry.address;
        ++counted[t];
    }

    // Unbroken numbering alone would not notice slots missing at the end of a target's list; the
    // counts do.
    for (int t = 0; t < numTargets; ++t)
        EXPECT_EQ (counted[t], slotsPerTarget[t]) << "target " << t;

    // The slots whose names the layout fixes.
    struct Named { PatchTarget target; int slot; const char* name; };
    const Named named[] {
        { PatchTarget::drum3, 0, "drumMode" }, { PatchTarget::drum3, 16, "fuzz" }, { PatchTarget::drum3, 17, "level" },
        { PatchTarget::drum3, 18, "pan" }, { PatchTarget::drum3, 19, "tailLevel" }, { PatchTarget::drum3, 20, "tailDelay" },
        { PatchTarget::drum3, 21, "tailDecay" }, { PatchTarget::drum3, 22, "fx" }, { PatchTarget::drum3, 23, "note" },
        { PatchTarget::cymbal1, 0, "cymbalMode" }, { PatchTarget::cymbal1, 10, "flamRate" }, { PatchTarget::cymbal1, 11, "level" },
        { PatchTarget::cymbal1, 12, "pan" }, { PatchTarget::cymbal1, 13, "fx" },
        { PatchTarget::shaker, 0, "shakerMode" }, { PatchTarget::shaker, 1, "velocityResponse" }, { PatchTarget::shaker, 2, "shakeResponse" },
        { PatchTarget::shaker, 3, "pitch" }, { PatchTarget::shaker, 4, "resonance" }, { PatchTarget::shaker, 5, "density" },
        { PatchTarget::shaker, 6, "decay" }, { PatchTarget::shaker, 7, "level" }, { PatchTarget::shaker, 8, "pan" }, { PatchTarget::shaker, 9, "fx" },
        { PatchTarget::chordsSynth, 0, "synthMode" }, { PatchTarget::chordsSynth, 11, "osc2Vibrato" }, { PatchTarget::chordsSynth, 12, "osc1Ramp1Start" },
        { PatchTarget::chordsSynth, 44, "vca2EnvAttack" }, { PatchTarget::chordsSynth, 45, "vca2EnvPeakVelocity" }, { PatchTarget::chordsSynth, 46, "vca2EnvDecay" },
        { PatchTarget::chordsSynth, 47, "vca2EnvSustain" }, { PatchTarget::chordsSynth, 48, "vca2EnvSustainVelocity" },
        { PatchTarget::chordsSynth, 49, "vca2EnvRelease" }, { PatchTarget::chordsSynth, 50, "vca2EnvReleaseVelocity" },
        { PatchTarget::chordsSynth, 51, "envSelect" }, { PatchTarget::chordsSynth, 52, "wgMode" }, { PatchTarget::chordsSynth, 65, "filterResonanceEnv" },
        { PatchTarget::chordsSynth, 66, "lfoRate" }, { PatchTarget::chordsSynth, 67, "lfoMode" }, { PatchTarget::chordsSynth, 68, "outputLevel" },
        { PatchTarget::chordsSynth, 69, "reverbLevel" }, { PatchTarget::chordsSynth, 70, "delayLevel" }, { PatchTarget::chordsSynth, 71, "effectSelect" },
        { PatchTarget::chordsSynth, 72, "effectDepth" }, { PatchTarget::chordsSynth, 73, "effectParam1" }, { PatchTarget::chordsSynth, 74, "effectParam2" },
        { PatchTarget::chordsSynth, 75, "modSource1_1Destination" }, { PatchTarget::chordsSynth, 98, "modSource4_3Weight" },
    };
    // The position in this list is the slot number, so its order must follow the mixer's own:
    // part1MixFxA is slot 2.
    const char* mixerNames[] { "part1MixLevel", "part1MixPan", "part1MixFxA", "part1MixFxB", "part2MixLevel", "part2MixPan", "part2MixFxA",
                               "part2MixFxB", "part3MixLevel", "part3MixPan", "part3MixFxA", "part3MixFxB", "drumsLevel", "drumsReverbLevel",
                               "delayTime", "delayLowCut", "delayLowPass", "delayFeedback", "delayTempoSync", "delayLevel", "reverbMode",
                               "reverbPreDelay", "reverbTime", "reverbDamping", "reverbLevel" };

    // Looks entries up by target and slot instead of address, so a name is checked against its
    // place in the binding order.
    const auto find = [] (PatchTarget target, int slot) -> const ParameterAddress*
    {
        for (const auto& entry : parameterAddresses())
            if (entry.target == target && entry.parameter == slot)
                return &entry;
        return nullptr;
    };

    for (const auto& n : named)
    {
        const auto* entry = find (n.target, n.slot);
        ASSERT_NE (entry, nullptr) << n.name;
        EXPECT_STREQ (entry->name, n.name);
    }

    for (int slot = 0; slot < (int) std::size (mixerNames); ++slot)
    {
        const auto* entry = find (PatchTarget::mixer, slot);
        ASSERT_NE (entry, nullptr) << mixerNames[slot];
        EXPECT_STREQ (entry->name, mixerNames[slot]);
    }
}

TEST_F (PatchLinkTest, EveryBoundSlotSendsItsOwnAddressWhenItsPropertyChanges)
{
    ASSERT_TRUE (connect());

    // Resolves each target through `other`, so the changes come from a wrapper other than the one
    // the senders were bound to.
    const auto treeOf = [this] (PatchTarget target) -> juce::ValueTree
    {
        const auto t = static_cast<int> (target);
        auto& kit = other.getKitPatch();

        if (target <= PatchTarget::drum4)       return kit.getDrum (t).getTree();
        if (target <= PatchTarget::cymbal2)     return kit.getCymbal (t - static_cast<int> (PatchTarget::cymbal0)).getTree();
        if (target == PatchTarget::shaker)      return kit.getShaker().getTree();
        if (target == PatchTarget::bassSynth)   return other.getSynthPatch (KiruMode::Bass).getTree();
        if (target == PatchTarget::chordsSynth) return other.getSynthPatch (KiruMode::Chords).getTree();
        if (target == PatchTarget::leadSynth)   return other.getSynthPatch (KiruMode::Lead).getTree();
        return other.getMixerPatch().getTree();
    };

    // Each slot gets a value of its own (its index), set through another owner of the tree.
    std::vector<Triple> expected;
    int index = 0;
    for (const auto& entry : parameterAddresses())
    {
        auto tree = treeOf (entry.target);
        ASSERT_TRUE (tree.isValid()) << entry.name;
        // Runs from 1 to 255 and then starts again at 1. No target group sharing a batch has more
        // than 172 slots, so values do not repeat within a batch and a swapped pair is noticed. A
        // slot that already held its value would send nothing and fail the size check.
        const auto value = (std::uint8_t) (index++ % 255 + 1);
        tree.setProperty (entry.name, (int) value, nullptr);
        // Taken from the layout rules and not from entry.address, so a wrong address in the table
        // cannot confirm itself.
        const auto address = ruleAddress (entry.target, entry.parameter);
        expected.push_back ({ (std::uint8_t) (address >> 8), (std::uint8_t) (address & 0xFF), value });
    }

    const auto byBatch = [] (std::vector<Triple> writes)
    {
        std::stable_sort (writes.begin(), writes.end(), [] (const Triple& a, const Triple& b)
        {
            return Comm::writeBatchIndexForAddress (a[0] << 8 | a[1]) < Comm::writeBatchIndexForAddress (b[0] << 8 | b[1]);
        });
        return writes;
    };

    const auto sent = byBatch (receivedWrites());
    // The sizes are compared first, so a missing or doubled write is reported as a count before
    // the contents are compared.
    ASSERT_EQ (sent.size(), expected.size());
    EXPECT_EQ (sent, byBatch (expected));
}
