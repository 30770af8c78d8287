// The content transfers and the state download on the real engine over a scripted transport: the
// user-parameter record, the curve pushes and pulls, the loop pushes and the loop-event pull, the
// order of a song download, and the size of every block a push or pull hands the device. The
// expected bytes are written from the record layouts, with a CRC-16/ARC of the test's own.

#include "ScriptedDevice.h"
#include "harness/Crc16Arc.h"

#include "support/TestHelpers.h"

#include "device/commands/KiruComm.h"

#include "comm/protocol/BulkTransferHelper.h"
#include "content/Base64Text.h"
#include "content/DefaultContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    // The left operand is a by-value copy that grows and is returned, so expected blocks can be
    // chained as CRC + part + record without changing the vectors they are built from.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Low byte first, whatever the host's own byte order: 0x01020304 becomes 04 03 02 01.
    Bytes le32 (std::uint32_t v)    { return { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; }
    // High byte first, the opposite of the little-endian record fields that follow it: a CRC of
    // 0x1234 is written as 12 34.
    Bytes crcBytes (const Bytes& b) { const auto c = crc16Arc (b); return { (std::uint8_t) (c >> 8), (std::uint8_t) c }; }

    // Reproducible filler in which neighbouring bytes differ by 13, so a shifted or swapped piece
    // shows up in a comparison. Seed 1 gives 41, 54, 67 and so on. As 13 is odd, the sequence
    // repeats only after 256 bytes.
    Bytes pattern (size_t size, int seed)
    {
        Bytes bytes (size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (std::uint8_t) ((i * 13 + (size_t) seed * 41) & 0xFF);
        return bytes;
    }

    /** One block as the device received it: its type, whether a pull asked with it, its bytes. */
    struct Block
    {
        int type = 0;
        bool pullRequest = false;
        // The data of the pieces joined together, without their request headers or the type, but
        // still with whatever CRC, part and length fields the block itself begins with.
        Bytes bytes;
    };

    /** The blocks of the receive pieces (SET 1/4), each ended by its processing request (SET 1/5 for
        a pushed block, 1/17 for a pull's request block). */
    std::vector<Block> blocksOf (const std::vector<Bytes>& received)
    {
        std::vector<Block> blocks;
        // Empty while no block is being collected. A continuation or processing request that
        // arrives then is ignored, and a block that never gets its processing request is left out
        // of the result.
        std::optional<Block> open;

        for (const auto& r : received)
        {
            // Byte 0 is the operation (3 for SET), byte 1 the group and bytes 2-3 the id. Anything
            // shorter than these four bytes can't be told apart and is skipped.
            if (r.size() < 4 || r[0] != 3 || r[1] != 1)
                continue;

            const int id = r[2] << 8 | r[3];

            if (id == 4 && r.size() >= 6)
            {
                const int offset = r[4] << 8 | r[5];

                // Only the piece at offset 0 carries the block type, in bytes 6-7, so its data
                // begins at byte 8. Later pieces have data from byte 6. A new piece at offset 0
                // replaces a block that was still open.
                if (offset == 0 && r.size() >= 8)
                {
                    open = Block { r[6] << 8 | r[7], false, Bytes (r.begin() + 8, r.end()) };
                }
                else if (open)
                {
                    // Offsets count the block's data and not the type field: after a first piece
                    // with 100 data bytes, the next one must say 100. A gap, an overlap or a
                    // repeated piece fails here, in whichever test is running.
                    EXPECT_EQ ((size_t) offset, open->bytes.size()) << "pieces follow each other";
                    open->bytes.insert (open->bytes.end(), r.begin() + 6, r.end());
                }
            }
            else if ((id == 5 || id == 17) && open)
            {
                open->pullRequest = id == 17;
                blocks.push_back (*open);
                // Closing the block keeps a stray second processing request from adding it to the
                // list again.
                open.reset();
            }
        }

        return blocks;
    }

    class KiruContentTest : public testing::Test
    {
    protected:
        // Stops the link while all the fixture's members still exist. Members are destroyed in
        // reverse order, so view goes before comm, and the device and the log capture go after it.
        // comm is null when a test ends before connect() has created it.
        ~KiruContentTest() override
        {
            if (comm != nullptr)
                comm->stop();
        }

        // Called at the start of each test through ASSERT_NO_FATAL_FAILURE, because a fatal
        // assertion inside a helper ends only the helper, and the test would otherwise go on
        // without a connection.
        void connect()
        {
            comm = std::make_unique<KiruComm> (scriptedDeviceOptions (device, transport));
            startConnected (*comm, device, view, applicationTree, runtimeTree);
        }

        /** For the layer's threads and timers. */
        static bool waitUntil (const std::function<bool()>& condition)
        {
            return test::pumpMessagesUntil ("the layer's threads and timers", condition);
        }

        // The content calls are queued, so a test waits here before it reads what the device
        // received or what was stored.
        bool waitForIdle()                                      { return waitForLinkIdle (*comm); }
        // Takes the number of requests received at an earlier moment. Tests note that number just
        // before they queue something, which keeps the connection's own traffic and earlier steps
        // out of the result.
        std::vector<Bytes> receivedSince (size_t from) const    { return requestsSince (device, from); }

        int countLines (const juce::String& text)   { return logs.count (text); }

        // Declared first, so it is built before the other members and destroyed after them.
        test::ScopedLogCapture logs;
        MiniDevice device;
        ScriptedTransport* transport = nullptr;
        juce::ValueTree applicationTree = applicationTreeWithSettings();
        juce::ValueTree runtimeTree { "RuntimeRoot" };
        std::unique_ptr<KiruComm> comm;
        KiruDeviceProperties view;      // another owner of the device tree
    };
}

//==================================================================================================
TEST_F (KiruContentTest, TheUserParameterRecordHoldsEachValueAtItsOffsetBehindItsCrc)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    struct Field { const char* key; juce::var value; size_t offset; Bytes bytes; };
    // Copies the float's bit pattern instead of converting its value: 1.5f is 0x3FC00000 and is
    // expected as 00 00 C0 3F.
    const auto f32 = [] (float v) { std::uint32_t bits; std::memcpy (&bits, &v, 4); return le32 (bits); };

    // Each row gives the value put in the tree and the bytes expected at that offset. The 16-bit
    // value at 36 ends before 38 while the next float starts at 40, so bytes 38 and 39 belong to
    // no row and must be sent as 0. Negative values are two's complement: -2 in 16 bits is FE FF.
    const Field fields[] {
        { "gestureGyroMinRate",    (juce::int64) 0x1'0403'0201, 0,  { 1, 2, 3, 4 } },     // the low 32 bits
        { "imuMinTilt",            1.5,                          4,  f32 (1.5f) },
        { "imuMaxTilt",            90.0,                         8,  f32 (90.0f) },
        { "imuMinShakeMtrc",       3.25,                         12, f32 (3.25f) },
        { "imuMaxShakeMtrc",       18.0,                         16, f32 (18.0f) },
        { "imuMinMove",            2.0,                          20, f32 (2.0f) },
        { "imuMaxMove",            9.81,                         24, f32 (9.81f) },
        { "imuMinBump",            1500.0,                       28, f32 (1500.0f) },
        { "imuMaxBump",            2500.0,                       32, f32 (2500.0f) },
        { "imuBumpDurationMs",     0x1'2345,                     36, { 0x45, 0x23 } },       // cut to 16 bits
        { "imuMinShakeEvt",        1.2,                          40, f32 (1.2f) },
        { "imuMaxShakeEvt",        15.0,                         44, f32 (15.0f) },
        { "imuShakeEvtDurationMs", 100,                          48, { 100, 0 } },
        { "midiNoteOnVelMax",      127,                          50, { 127 } },
        { "midiNoteOnVelMin",      3,                            51, { 3 } },
        { "midiNoteOffVelMax",     300,                          52, { 44 } },               // cut to 8 bits
        { "midiNoteOffVelMin",     0,                            53, { 0 } },
        { "midiPitchBendMin",      -2,                           54, { 0xFE, 0xFF } },
        { "midiPitchBendMax",      8874,                         56, { 0xAA, 0x22 } },
        { "midiPitchBendDeadband", 7500,                         58, { 0x4C, 0x1D } },
        { "imuAdvLpfAccFc",        50,                           60, le32 (50) },
        { "imuAdvLpfGyrFc",        10,                           64, le32 (10) },
        { "imuAdvCfAccThresh",     600.0,                        68, f32 (600.0f) },
        { "imuAdvCfAccWeight",     0.025,                        72, f32 (0.025f) },
        { "imuAdvCfGyrBiasWeight", 5e-5,                         76, f32 (5e-5f) },
        // capAdvPadFc (80, 4 bytes) is left out of the tree: a missing key is sent as 0.
    };

    juce::ValueTree params ("KiruUserParams");
    // Starting from zeros gives the expected value of the two unused bytes and of the missing key
    // at 80. The last field ends at 80 + 4 = 84.
    Bytes record (84, 0);
    for (const auto& f : fields)
    {
        params.setProperty (f.key, f.value, nullptr);
        std::copy (f.bytes.begin(), f.bytes.end(), record.begin() + (std::ptrdiff_t) f.offset);
    }

    // Counted after connecting, so that only errors reported during the push make the final
    // comparison fail.
    const auto errorsBefore = countLines ("[critical comms error:");
    const auto from = device.getReceived().size();
    comm->sendUserConfig (params);
    ASSERT_TRUE (waitForIdle());

    const auto blocks = blocksOf (receivedSince (from));
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (blocks[0].type, TYPE_USER_PARAMS);
    EXPECT_FALSE (blocks[0].pullRequest);
    EXPECT_EQ (blocks[0].bytes, crcBytes (record) + record) << "86 bytes: the CRC of the record, high byte first, then the record";
    EXPECT_EQ (countLines ("[critical comms error:"), errorsBefore);
}

TEST_F (KiruContentTest, CurveBlocksArePushedBehindTheirCrcAndPartAndPulledIntoTheirMode)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    // One kind of curve data with its accessors wrapped as functions, so that the same push, pull
    // and failure steps run for all three kinds. The size is that of the bare block, without the
    // three header bytes.
    struct Case
    {
        const char* what;
        int type;
        size_t size;
        std::function<void (KiruComm&, KiruMode::ModeId, const juce::String&)> push;
        std::function<void (KiruComm&, KiruMode::ModeId)> pull;
        std::function<juce::String (KiruDeviceProperties&, KiruMode::ModeId)> stored;
        std::function<void (KiruDeviceProperties&, KiruMode::ModeId, const juce::String&)> store;
        juce::String defaults;
        const char* failure;
    };

    // The failure texts name Bass because the failing pull below is made for that mode.
    const Case cases[] {
        { "Bezier curves", TYPE_BEZIER, 256,
          [] (KiruComm& c, KiruMode::ModeId m, const juce::String& t) { c.queueBezierCurves (m, t); },
          [] (KiruComm& c, KiruMode::ModeId m) { c.queueRequestBezierCurves (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m) { return d.getBezierCurves (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m, const juce::String& t) { d.setBezierCurves (m, t); },
          defaultBezierCurvesData(), "Failed queueRequest(TYPE_BEZIER) Curves (Bass) - setting to defaults" },
        { "gesture curve assignments", TYPE_GESTURE_CURVES, 47,
          [] (KiruComm& c, KiruMode::ModeId m, const juce::String& t) { c.queueGestureCurveAssignments (m, t); },
          [] (KiruComm& c, KiruMode::ModeId m) { c.queueRequestGestureCurveAssignments (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m) { return d.getGestureCurveAssignments (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m, const juce::String& t) { d.setGestureCurveAssignments (m, t); },
          defaultGestureCurveAssignmentsData(), "Failed queueRequest(TYPE_GESTURE_CURVES) Curves (Bass) - setting to defaults" },
        { "event curve assignments", TYPE_EVENT_CURVES, 14,
          [] (KiruComm& c, KiruMode::ModeId m, const juce::String& t) { c.queueEventCurveAssignments (m, t); },
          [] (KiruComm& c, KiruMode::ModeId m) { c.queueRequestEventCurveAssignments (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m) { return d.getEventCurveAssignments (m); },
          [] (KiruDeviceProperties& d, KiruMode::ModeId m, const juce::String& t) { d.setEventCurveAssignments (m, t); },
          defaultEventCurveAssignmentsData(), "Failed queueRequest(TYPE_EVENT_CURVES) Curves (Bass) - setting to defaults" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Push: [CRC hi][CRC lo][part] + the block; Chords is the device's part 1.
        const auto block = pattern (c.size, c.type);
        auto from = device.getReceived().size();
        c.push (*comm, KiruMode::Chords, Base64Text::encode (block));
        ASSERT_TRUE (waitForIdle());
        auto blocks = blocksOf (receivedSince (from));
        ASSERT_EQ (blocks.size(), 1u);
        EXPECT_EQ (blocks[0].type, c.type);
        // The CRC covers the block alone and not the part byte between them, so a Bezier push is 2
        // + 1 + 256 = 259 bytes.
        EXPECT_EQ (blocks[0].bytes, crcBytes (block) + Bytes { 1 } + block);

        // Pull: the request [0][0][part], the answer's first three bytes are its header.
        const auto answer = pattern (c.size, c.type + 100);
        // The answer must be queued before the pull is. Its seed is 100 above the pushed one,
        // which changes every byte by 4 (100 * 41 = 4100, or 4 modulo 256), so pushed data can't
        // pass for pulled data.
        device.queuePullAnswer (Bytes { 0xAA, 0xBB, 3 } + answer);
        from = device.getReceived().size();
        c.pull (*comm, KiruMode::Drums);
        ASSERT_TRUE (waitForIdle());
        blocks = blocksOf (receivedSince (from));
        ASSERT_EQ (blocks.size(), 1u);
        EXPECT_TRUE (blocks[0].pullRequest);
        EXPECT_EQ (blocks[0].type, c.type);
        EXPECT_EQ (blocks[0].bytes, (Bytes { 0, 0, 3 }));
        // Read through the second wrapper, which shows that the data reached the shared device
        // tree under Drums, with the three header bytes removed.
        EXPECT_EQ (Base64Text::decode (c.stored (view, KiruMode::Drums)), answer);

        // A pull whose first step fails stores the kind's default, once, with its report. The
        // link's own wrapper holds something else before (and does not send it).
        c.store (comm->getDeviceProperties(), KiruMode::Bass, Base64Text::encode (pattern (c.size, 77)));
        // Makes the last check of this round meaningful: if the default were already stored,
        // finding it after the failed pull would prove nothing.
        ASSERT_NE (c.stored (view, KiruMode::Bass), c.defaults);
        // Makes request 1/4, which hands over a block's pieces, fail with error 5. Pushes use the
        // same request, so the error has to be cleared again before the next kind is tried.
        device.setError (1, 4, 5);
        c.pull (*comm, KiruMode::Bass);
        ASSERT_TRUE (waitForIdle());
        device.setError (1, 4, 0);
        // The text differs for each kind, so the count of one is not disturbed by the other
        // rounds.
        EXPECT_EQ (countLines (c.failure), 1);
        EXPECT_EQ (c.stored (view, KiruMode::Bass), c.defaults);
    }

    // None of the stores was pushed back: only the three pushes above carried curves.
    int curvePushes = 0;
    // Goes through everything received since the start, connection included, so a push triggered
    // by a stored pull or a default would raise the count at any point.
    for (const auto& b : blocksOf (device.getReceived()))
        curvePushes += ! b.pullRequest ? 1 : 0;
    EXPECT_EQ (curvePushes, 3);
}

TEST_F (KiruContentTest, LoopPushesStopTheTransportAndSendTheMetadataRecordThenTheEventsInBlocks)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    // Longer than one 500-byte event block, so the push has to split it into 500 and 200 bytes.
    const auto events = pattern (700, 5);
    KiruLoopData loop;
    // Binds to the tree that view shares with the link. queueLoopData() and queueLoopMetaData()
    // are given only the mode, so what they send has to come from there.
    loop.attachExisting (view.getLoopData (KiruMode::Chords).getTree());
    ASSERT_TRUE (loop.isBound());
    loop.setWriteIndex (0x01020304);
    loop.setRecordStartTime (5);
    loop.setRecordStopTime (0x00ABCDEF);
    loop.setLastEventTime (9);
    loop.setNBars (0x0102);
    loop.setEventData (Base64Text::encode (events));
    // Lets anything caused by the property changes finish before the mark is taken, so that only
    // the two queued pushes are counted.
    ASSERT_TRUE (waitForIdle());

    auto from = device.getReceived().size();
    comm->queueLoopMetaData (KiruMode::Chords);
    comm->queueLoopData (KiruMode::Chords);
    ASSERT_TRUE (waitForIdle());

    const auto sent = receivedSince (from);
    int stops = 0;
    for (const auto& r : sent)
        stops += r == Bytes { 3, 7, 0, 2, 6 } ? 1 : 0;
    EXPECT_EQ (stops, 2) << "transport command 6 before each";

    // Four 32-bit fields, then the bar count as 16 bits (0x0102 becomes 02 01) and two zero bytes:
    // 20 bytes in all. Values with unequal bytes reveal a wrong byte order.
    const auto metadata = le32 (0x01020304) + le32 (5) + le32 (0x00ABCDEF) + le32 (9) + Bytes { 0x02, 0x01, 0, 0 };
    // Here the CRC covers the length, the offset and the events, but not the two part bytes
    // between the CRC and the length. The first block is thus 4 + 8 + 500 = 512 bytes and the
    // second 4 + 8 + 200 = 212.
    const auto eventBlock = [&] (std::uint32_t offset, std::uint32_t length)
    {
        const auto rest = le32 (length) + le32 (offset) + Bytes (events.begin() + offset, events.begin() + offset + length);
        return crcBytes (rest) + Bytes { 1, 0 } + rest;
    };

    const auto blocks = blocksOf (sent);
    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_EQ (blocks[0].type, TYPE_ML_META_XFER);
    EXPECT_EQ (blocks[0].bytes, (crcBytes (metadata) + Bytes { 1, 0 } + metadata));
    EXPECT_EQ (blocks[1].type, TYPE_ML_DATA_XFER);
    EXPECT_EQ (blocks[1].bytes, eventBlock (0, 500));
    EXPECT_EQ (blocks[2].type, TYPE_ML_DATA_XFER);
    EXPECT_EQ (blocks[2].bytes, eventBlock (500, 200));

    // Without usable event data only the stop goes out.
    for (const auto* text : { "", "not base64 at all!" })
    {
        SCOPED_TRACE (text);
        loop.setEventData (text);
        ASSERT_TRUE (waitForIdle());
        from = device.getReceived().size();
        comm->queueLoopData (KiruMode::Chords);
        ASSERT_TRUE (waitForIdle());
        // Compares the full list of requests, so even an empty block or a lone processing request
        // after the stop would fail.
        EXPECT_EQ (receivedSince (from), (std::vector<Bytes> { { 3, 7, 0, 2, 6 } }));
    }
}

// The device is given nine answers in the order of the expected requests: eight of 500 bytes and a
// last one of 4096 - 4000 = 96.
TEST_F (KiruContentTest, ALoopEventPullAsksForAll4096BytesInNineCrcRequestsAndStoresTheJoinedData)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    Bytes expected;
    for (std::uint32_t offset = 0; offset < 4096; offset += 500)
    {
        const auto length = std::min<std::uint32_t> (500, 4096 - offset);
        const auto data = pattern (length, (int) offset);
        // The first 12 bytes stand where a pushed event block has its CRC, part, length and
        // offset. They must not reach the stored data. The offset is used as the seed, so each
        // chunk starts with a different byte and a wrong joining order is noticed.
        device.queuePullAnswer (Bytes (12, 0xEE) + data);
        expected = expected + data;
    }

    const auto errorsBefore = countLines ("[critical comms error:");
    const auto from = device.getReceived().size();
    comm->queueRequestLooperEventData (KiruMode::Drums);
    ASSERT_TRUE (waitForIdle());

    const auto blocks = blocksOf (receivedSince (from));
    ASSERT_EQ (blocks.size(), 9u);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto offset = (std::uint32_t) (500 * i);
        // The request carries no events, so its CRC covers just these eight bytes. For the last
        // one, length 96 and offset 4000 give 60 00 00 00 A0 0F 00 00.
        const auto tail = le32 (std::min<std::uint32_t> (500, 4096 - offset)) + le32 (offset);
        EXPECT_TRUE (blocks[i].pullRequest);
        EXPECT_EQ (blocks[i].type, TYPE_ML_DATA_XFER);
        EXPECT_EQ (blocks[i].bytes, (crcBytes (tail) + Bytes { 3, 0 } + tail)) << "[CRC of bytes 4-11][part][0][length][offset]";
    }

    KiruLoopData loop;
    loop.attachExisting (view.getLoopData (KiruMode::Drums).getTree());
    // Exactly 4096 bytes are expected. With the nine headers left in, there would be 4096 + 9 * 12
    // = 4204.
    EXPECT_EQ (Base64Text::decode (loop.getEventData()), expected);
    EXPECT_EQ (countLines ("[critical comms error:"), errorsBefore);
}

// No pull answers are queued here, as only the order of the requests is compared, not what gets
// stored.
TEST_F (KiruContentTest, ASongDownloadAsksForTheSongThenEachModeInItsOrder)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    // Requests as tokens: "get g/i" and "pull t" (one for each run of request blocks of a type).
    const auto from = device.getReceived().size();
    comm->requestSongData();
    ASSERT_TRUE (waitForIdle());

    std::vector<std::string> tokens;
    for (const auto& r : receivedSince (from))
    {
        if (r.size() < 4)
            continue;

        const int group = r[1], id = r[2] << 8 | r[3];
        std::string token;

        // GETs of group 1 are left out, since that group carries the block transfers, which the
        // pull tokens already stand for.
        if (r[0] == 2 && group != 1)
            token = "get " + std::to_string (group) + "/" + std::to_string (id);
        else if (r[0] == 3 && group == 7 && id == 2)
            token = "stop";
        else if (r[0] == 3 && group == 1 && id == 4 && r.size() >= 8 && (r[4] << 8 | r[5]) == 0)
            token = "pull " + std::to_string (r[6] << 8 | r[7]);

        // Only a pull equal to the token before it is dropped, so the several request blocks of a
        // loop-event pull count as one. A repeated GET or stop is kept and makes the comparison
        // fail.
        if (! token.empty() && (tokens.empty() || tokens.back() != token || token.rfind ("pull", 0) != 0))
            tokens.push_back (token);
    }

    // The requests made once for the song, before any mode. The stop has to come first.
    std::vector<std::string> expected { "stop", "get 3/21", "get 7/7", "get 3/18", "get 3/19", "pull 11", "get 3/23", "get 3/20" };
    struct ModeIds { int volume, delay, reverb, quantize, presetName, tuning; };
    // The modes come in download order, which is not that of the device's parts: Chords is part 1
    // but third here. The ids are compared in decimal, so 0x5000 appears as "get 2/20480".
    const ModeIds modes[] {
        { 0x5000, 0x5003, 0x5002, 3, 25, 8 },      // Lead
        { 0x5010, 0x5013, 0x5012, 5, 27, 10 },     // Bass
        { 0x5008, 0x500B, 0x500A, 4, 26, 9 },      // Chords
        { 0x5018, 0,      0x5019, 6, 28, 11 },     // Drums: no delay
    };
    for (const auto& m : modes)
    {
        expected.push_back ("get 2/" + std::to_string (m.volume));
        // A delay id of 0 means that the mode has none, so no GET is expected for it.
        if (m.delay != 0)
            expected.push_back ("get 2/" + std::to_string (m.delay));
        // The seven pulls lie between the preset name and the tuning, which ends a mode. That
        // makes 13 tokens for each of the first three modes and 12 for Drums, or 8 + 39 + 12 = 59
        // in all.
        expected.insert (expected.end(), { "get 2/" + std::to_string (m.reverb), "get 7/" + std::to_string (m.quantize),
                                           "get 3/" + std::to_string (m.presetName),
                                           "pull 1", "pull 3", "pull 6", "pull 5", "pull 7", "pull 9", "pull 8",
                                           "get 3/" + std::to_string (m.tuning) });
    }

    EXPECT_EQ (tokens, expected);
    // The message lands through the message thread, maybe after the link went idle.
    EXPECT_TRUE (waitUntil ([this] { return view.getProgressMessage() == "Downloading Drums"; })) << view.getProgressMessage();
}

// Runs each kind of transfer with full-size content and checks two limits: that of the reassembled
// block and that of each single request.
TEST_F (KiruContentTest, EveryBlockOfEveryPushAndPullFitsInTheLargestBlock)
{
    ASSERT_NO_FATAL_FAILURE (connect());

    KiruDeviceProperties::TextList seekers, modifiers;
    // 24 entries of 28 bytes are 672 bytes of seekers, and the 20 modifiers of 177 bytes below
    // make 3540.
    for (int i = 0; i < 24; ++i)
        seekers.push_back (Base64Text::encode (pattern (28, i)));
    for (int i = 0; i < 20; ++i)
        modifiers.push_back (Base64Text::encode (pattern (177, i)));

    KiruLoopData loop;
    loop.attachExisting (view.getLoopData (KiruMode::Lead).getTree());
    // As many bytes as a loop-event pull asks for in total, so the push has to go out in several
    // blocks.
    loop.setEventData (Base64Text::encode (pattern (4096, 1)));
    ASSERT_TRUE (waitForIdle());

    struct Case { const char* what; std::function<void (KiruComm&)> queue; };
    // The empty parameter tree still has to produce a block, because missing keys are sent as 0.
    // The lambdas for seekers and modifiers capture the lists by reference, so both must outlive
    // the loop below.
    const Case cases[] {
        { "user parameters",   [] (KiruComm& c) { c.sendUserConfig (juce::ValueTree ("KiruUserParams")); } },
        { "seeker push",       [&] (KiruComm& c) { c.queueSeekerData (KiruMode::Lead, seekers); } },
        { "modifier push",     [&] (KiruComm& c) { c.queueModifierData (KiruMode::Lead, modifiers); } },
        { "loop metadata push", [] (KiruComm& c) { c.queueLoopMetaData (KiruMode::Lead); } },
        { "loop event push",   [] (KiruComm& c) { c.queueLoopData (KiruMode::Lead); } },
        { "curve pushes",      [] (KiruComm& c) { c.queueBezierCurves (KiruMode::Lead, Base64Text::encode (Bytes (256, 1)));
                                                  c.queueGestureCurveAssignments (KiruMode::Lead, Base64Text::encode (Bytes (47, 1)));
                                                  c.queueEventCurveAssignments (KiruMode::Lead, Base64Text::encode (Bytes (14, 1))); } },
        { "seeker pull",       [] (KiruComm& c) { c.queueRequestSeeker (KiruMode::Lead); } },
        { "modifier pull",     [] (KiruComm& c) { c.queueRequestModifier (KiruMode::Lead); } },
        { "loop pulls",        [] (KiruComm& c) { c.queueRequestLooperMetadata (KiruMode::Lead); c.queueRequestLooperEventData (KiruMode::Lead); } },
        { "curve pulls",       [] (KiruComm& c) { c.queueRequestBezierCurves (KiruMode::Lead); c.queueRequestGestureCurveAssignments (KiruMode::Lead);
                                                  c.queueRequestEventCurveAssignments (KiruMode::Lead); } },
        { "a song download",   [] (KiruComm& c) { c.requestSongData(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto from = device.getReceived().size();
        c.queue (*comm);
        ASSERT_TRUE (waitForIdle());

        const auto sent = receivedSince (from);
        const auto blocks = blocksOf (sent);
        // Without this check, a transfer that sent nothing would pass, since the loop over its
        // blocks would have nothing to compare.
        EXPECT_FALSE (blocks.empty());

        for (const auto& b : blocks)
            EXPECT_LE (b.bytes.size(), (size_t) BulkTransferHelper::maxBlockSize) << "a block of type " << b.type;

        // Each piece fits one packet: the largest payload, the command byte aside.
        for (const auto& r : sent)
            EXPECT_LE (r.size() - 1, (size_t) comm->getLargestBlockSize());
    }
}
