// The device simulator: its answer tables, the bulk buffers, its file system in a temporary root
// (and nothing outside it), the simulator transport's resend rule, and the engine connecting to
// it and reading a file and a folder listing through it.

#include "harness/BulkRecords.h"
#include "harness/FakeMidiSystem.h"
#include "harness/TestCommandLayer.h"
#include "harness/TransportRecorder.h"
#include "support/TestHelpers.h"

#include "comm/protocol/BulkTransferHelper.h"
#include "comm/Crc16.h"
#include "comm/KiruDeviceSimulator.h"
#include "comm/VeltCommPacket.h"
#include "comm/VeltCommSimulator.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    // Packs a text the way the device takes a path: a block of pathFieldWidth bytes, filled up
    // with zeros. jmin cuts a longer text, and a text that fills or exceeds the width is left
    // without a closing zero.
    Bytes field (const juce::String& text)
    {
        Bytes bytes (KiruDeviceSimulator::pathFieldWidth, 0);
        std::memcpy (bytes.data(), text.toRawUTF8(), juce::jmin ((size_t) text.getNumBytesAsUTF8(), bytes.size()));
        return bytes;
    }

    // Builds a payload from a four-byte header and the parts, joined without separators. The id
    // goes high byte first, so id 0x5000 becomes 0x50, 0x00. Command 2 is a get and 3 is a set.
    Bytes request (std::uint8_t command, std::uint8_t group, std::uint16_t id, std::initializer_list<Bytes> parts = {})
    {
        Bytes payload { command, group, (std::uint8_t) (id >> 8), (std::uint8_t) id };
        for (const auto& part : parts)
            payload.insert (payload.end(), part.begin(), part.end());
        return payload;
    }

    // Lengths, offsets and loop CRCs travel low byte first, unlike the ids and error codes: 396
    // (0x018C) becomes 0x8C, 0x01, 0, 0.
    Bytes littleEndian (std::uint32_t value)
    {
        return { (std::uint8_t) value, (std::uint8_t) (value >> 8), (std::uint8_t) (value >> 16), (std::uint8_t) (value >> 24) };
    }

    // The acknowledgement a set gets, and also the refusal a get can get: the byte 1, then the
    // error with its high byte first. Error 0 means success.
    Bytes ack (int error)  { return { 1, (std::uint8_t) (error >> 8), (std::uint8_t) error }; }

    class SimulatorTest : public testing::Test
    {
    protected:
        // Wires the device's output to the parser, so that a frame passed to sendToHost ends up as
        // a Reply in `replies`. Both callbacks capture `this`, so they rely on the fixture's
        // members being alive.
        SimulatorTest()
        {
            // Called from sendToHost below, which holds the lock.
            parser.packetCallback = [this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t replySequence)
            {
                replies.push_back ({ Bytes (payload, payload + length), replySequence, variant });
            };
            device.sendToHost = [this] (const std::uint8_t* frame, size_t length)
            {
                // The device also works on a thread of its own, so the parser, the variant and the
                // replies are touched under this lock.
                std::lock_guard<std::mutex> l (mutex);
                // The variant has to be noted before parse, because packetCallback runs inside
                // that call and stores it with the payload.
                variant = frame[0] == 0x82 ? 2 : 1;
                parser.parse (frame, length);
            };
        }

        // A value-initialised Reply has an empty payload, which is how ask reports that nothing
        // has ever arrived.
        struct Reply { Bytes payload; int sequence; int variant; };

        /** Sends one request frame and returns the answer. */
        Reply ask (const Bytes& payload, int frameVariant = 1)
        {
            VeltCommPacket packet;
            // The sequence is raised before use, so after the call `sequence` still holds the
            // number just sent and a test can compare it with the reply. As a byte it wraps from
            // 255 to 0.
            packet.build (++sequence, payload.data(), (std::uint16_t) payload.size(), frameVariant);
            device.receive (packet.getData(), packet.getTotalLength());

            // Taken after receive has returned, not around it: sendToHost locks the same
            // non-recursive mutex while an answer is being delivered. The newest reply is then
            // taken as the answer to this request.
            std::lock_guard<std::mutex> l (mutex);
            return replies.empty() ? Reply {} : replies.back();
        }

        Bytes answer (const Bytes& payload)     { return ask (payload).payload; }

        /** Asks for a status until it is no longer 0 (the device's thread works in between). */
        std::uint8_t waitForResult (std::uint16_t statusId)
        {
            // A status answer is five bytes, the four header bytes and the value. An answer of
            // another size, such as a three-byte ack, counts as 0 and keeps the wait going.
            std::uint8_t result = 0;
            test::pumpMessagesUntil ("the simulator's status to change", [&]
            {
                const auto reply = answer (request (2, 1, statusId));
                result = reply.size() == 5 ? reply[4] : 0;
                return result != 0;
            });
            return result;
        }

        /** Pushes one receive buffer of `type` and has it processed; the processing result. */
        std::uint8_t push (std::uint16_t type, const Bytes& data)
        {
            // Two zero bytes and the type, high byte first, precede the data. Everything goes in
            // one piece, so the data has to fit in a single request.
            Bytes first { 0, 0, (std::uint8_t) (type >> 8), (std::uint8_t) type };
            first.insert (first.end(), data.begin(), data.end());
            EXPECT_EQ (answer (request (3, 1, 4, { first })), ack (0));
            // Set 4 has just filled the receive buffer; set 5 starts the processing, which is
            // acknowledged before it is finished. Get 10 then yields the outcome: 2 for success, 1
            // for failure.
            EXPECT_EQ (answer (request (3, 1, 5)), ack (0));
            return waitForResult (10);
        }

        /** Prepares the answer to a transmit request of `type` and reads it whole. */
        std::optional<Bytes> pull (std::uint16_t type, const Bytes& requestData)
        {
            // The request data takes the same route as in push, through set 4 with the type in
            // front. Set 17 then starts preparing an answer in place of processing a received
            // buffer.
            Bytes first { 0, 0, (std::uint8_t) (type >> 8), (std::uint8_t) type };
            first.insert (first.end(), requestData.begin(), requestData.end());
            EXPECT_EQ (answer (request (3, 1, 4, { first })), ack (0));
            EXPECT_EQ (answer (request (3, 1, 17)), ack (0));

            // Reading starts when the preparation status is 2. Another non-zero result means the
            // device has no answer to give, which the tests see as nullopt.
            if (waitForResult (18) != 2)
                return std::nullopt;

            Bytes data;
            for (;;)
            {
                // Successive gets of id 16 return successive chunks, with no offset sent. A reply
                // with nothing behind its four header bytes marks the end.
                const auto reply = answer (request (2, 1, 16));
                EXPECT_LE (reply.size(), 4u + KiruDeviceSimulator::maxTransmitChunk);
                if (reply.size() <= 4)
                    return data;
                data.insert (data.end(), reply.begin() + 4, reply.end());
            }
        }

        // Sends a set to the File group with one fixed-width field per text, and returns the error
        // code from the ack: { 1, 0, 22 } gives 22. A reply that is no ack gives -1, which can't
        // be mistaken for a device error.
        int fileSet (std::uint16_t id, std::initializer_list<juce::String> texts)
        {
            Bytes payload = request (3, 9, id);
            for (const auto& text : texts)
            {
                const auto f = field (text);
                payload.insert (payload.end(), f.begin(), f.end());
            }
            const auto reply = answer (payload);
            return reply.size() == 3 && reply[0] == 1 ? (reply[1] << 8 | reply[2]) : -1;
        }

        // Declared ahead of root and device because members are built in this order and destroyed
        // in reverse: the folder exists before the device opens on it and outlives the device.
        test::ScopedTestFolder folder;
        const juce::File root = folder / "root";
        // The comma expression creates the directory on disk first and then passes root itself, so
        // the device starts with an existing root.
        KiruDeviceSimulator device { (root.createDirectory(), root), "K2SIM00001" };

        std::mutex mutex;
        VeltCommParser parser;
        std::vector<Reply> replies;
        int variant = 0;
        std::uint8_t sequence = 0;
    };
}

//==================================================================================================
TEST_F (SimulatorTest, GetsAreAnsweredFromItsTables)
{
    // Gives the settings values that differ from one another, so that an answer taken from the
    // wrong entry shows up. The two modes, 5 and 3, are both expected back as 1 in their reduced
    // form.
    device.configure ([] (KiruDeviceSimulator::Settings& s)
    {
        s.midiMode = 5;
        s.metronomeMode = 3;
        s.batteryLevel = 64;
        s.loopCrcs = { 1, 2, 0x01020304, 0xFFFFFFFF };
        s.songName = "Night";
        s.presetNames[2] = "Deep bass";
        s.anyEventsInLooper = true;
        s.mode = 2;
    });

    // The expected replies pin down the layout as well as the values: a get answer repeats the
    // four request bytes, texts end in a zero, and CRC 0x01020304 arrives as 4, 3, 2, 1. Refusals
    // are acks: 1 for the group, 2 for the id, 8 for a payload that is too short.
    struct Case { const char* name; Bytes request; Bytes reply; };
    const Case cases[] {
        { "SystemInfo",          request (2, 1, 1),  { 2, 1, 0, 1, 0x63, 0x63, 0x63, 0x02, 0x00 } },
        { "mode",                request (2, 1, 3),  { 2, 1, 0, 3, 2 } },
        { "serial number",       request (2, 1, 6),  { 2, 1, 0, 6, 'K', '2', 'S', 'I', 'M', '0', '0', '0', '0', '1', 0 } },
        { "receive result",      request (2, 1, 10), { 2, 1, 0, 10, 0 } },
        { "unknown System id",   request (2, 1, 99), ack (2) },
        { "MIDI mode, reduced",  request (2, 3, 13), { 2, 3, 0, 13, 1 } },
        { "battery",             request (2, 3, 15), { 2, 3, 0, 15, 64 } },
        { "loop CRCs",           request (2, 3, 20), { 2, 3, 0, 20, 1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF } },
        { "song name",           request (2, 3, 21), { 2, 3, 0, 21, 'N', 'i', 'g', 'h', 't', 0 } },
        { "bass preset name",    request (2, 3, 27), { 2, 3, 0, 27, 'D', 'e', 'e', 'p', ' ', 'b', 'a', 's', 's', 0 } },
        { "metronome, reduced",  request (2, 3, 32), { 2, 3, 0, 32, 1 } },
        { "unknown State id",    request (2, 3, 22), ack (2) },
        { "any looper events",   request (2, 7, 8),  { 2, 7, 0, 8, 1 } },
        { "other Looper id",     request (2, 7, 1),  ack (2) },
        { "CRC of a missing file", request (2, 9, 6, { field ("/Songs"), field ("none.txt") }), ack (15) },
        { "other File id",       request (2, 9, 7),  ack (2) },
        { "IMU group",           request (2, 4, 1),  ack (1) },
        { "no group 8",          request (2, 8, 1),  ack (1) },
        { "too short",           { 2, 1 },           ack (8) },
    };

    for (const auto& c : cases)
    {
        // Asked in variant 1 on purpose, so that the check for variant 2 shows that the answer's
        // framing doesn't follow the request's.
        const auto reply = ask (c.request, 1);
        EXPECT_EQ (reply.payload, c.reply) << c.name;
        EXPECT_EQ (reply.variant, 2) << c.name << ": every answer is framed in variant 2";
        EXPECT_EQ (reply.sequence, sequence) << c.name;
    }
}

// Sends accepted and refused sets in one run and then reads the state back. The accepted ones come
// first, so the read-back also shows that the refusals after them changed nothing.
TEST_F (SimulatorTest, SetsAreAcknowledgedAndStored)
{
    struct Case { const char* name; Bytes request; Bytes reply; };
    const Case cases[] {
        { "mode",                request (3, 1, 3, { { 3 } }), ack (0) },
        { "reload synth part",   request (3, 1, 11, { { 1 } }), ack (0) },
        { "UI lock",             request (3, 1, 14, { { 1 } }), ack (0) },
        { "transmit data",       request (3, 1, 16), ack (3) },
        { "unknown System id",   request (3, 1, 40), ack (2) },
        { "Audio Engine group",  request (3, 2, 0x5000, { { 100 } }), ack (1) },
        { "Looper group",        request (3, 7, 7, { { 0x2E, 0xE0 } }), ack (1) },
        { "empty receive piece", request (3, 1, 4, { { 0, 0, 0, 1 } }), ack (12) },
        { "beyond the buffer",   request (3, 1, 4, { { 0x01, 0xFF, 1, 2 } }), ack (12) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (answer (c.request), c.reply) << c.name;

    // Gets of ids 3 and 11 return what the sets of the same ids stored. The UI lock is checked
    // through the device's settings instead.
    EXPECT_EQ (answer (request (2, 1, 3)), (Bytes { 2, 1, 0, 3, 3 }));
    EXPECT_EQ (answer (request (2, 1, 11)), (Bytes { 2, 1, 0, 11, 1 }));
    EXPECT_TRUE (device.getSettings().uiLocked);
}

TEST_F (SimulatorTest, EachRequestIsLoggedUnlessSwitchedOffAndIsAnsweredEitherWay)
{
    test::ScopedLogCapture logs;
    // Counts the simulator's request lines among everything captured. It is a lambda so that it
    // can be run again after each step and compared with `before`.
    const auto requestLines = [&]
    {
        int count = 0;
        for (const auto& line : logs.lines())
            if (line.contains ("KiruDeviceSimulator -> Get (") || line.contains ("KiruDeviceSimulator -> Set ("))
                ++count;
        return count;
    };

    // Counted from here: the logger may still hand over lines of earlier tests.
    const auto before = requestLines();

    EXPECT_EQ (answer (request (2, 1, 3)), (Bytes { 2, 1, 0, 3, 0 }));
    EXPECT_EQ (answer (request (3, 1, 3, { { 1 } })), ack (0));
    EXPECT_EQ (requestLines() - before, 2) << logs.lines().joinIntoString ("\n");

    device.setLogsEachRequest (false);
    // The answer 1 is the mode set two requests earlier, so logging can be seen to have no effect
    // on the stored state. In the same way the 0 set while logging is off is read back once it is
    // on again.
    EXPECT_EQ (answer (request (2, 1, 3)), (Bytes { 2, 1, 0, 3, 1 }));
    EXPECT_EQ (answer (request (3, 1, 3, { { 0 } })), ack (0));
    EXPECT_EQ (requestLines() - before, 2);

    device.setLogsEachRequest (true);
    EXPECT_EQ (answer (request (2, 1, 3)), (Bytes { 2, 1, 0, 3, 0 }));
    EXPECT_EQ (requestLines() - before, 3);
}

// Covers one part's records from upload to read-back. The steps build on each other: the limit of
// twenty is reached by counting on from the single good record stored at the start.
TEST_F (SimulatorTest, ModifierRecordsAreAcceptedByTheirCrcAndAtMostTwentyPerPart)
{
    Bytes record (KiruDeviceSimulator::modifierRecordSize);
    // A pattern that changes from byte to byte makes a shifted or cut record visible on read-back;
    // the cast lets the values wrap at 256.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = (std::uint8_t) (i * 3);

    const auto crc = Crc16().calculate (record.data(), (long long) record.size());
    // An uploaded record is preceded by its CRC, high byte first, and the part number, here 1. The
    // CRC covers the record alone and not the part byte.
    Bytes good { (std::uint8_t) (crc >> 8), (std::uint8_t) crc, 1 };
    good.insert (good.end(), record.begin(), record.end());
    auto bad = good;
    // Flipping the bits of one CRC byte guarantees a mismatch while the record itself stays valid.
    bad[0] ^= 0xFF;

    EXPECT_EQ (push (1, good), 2);
    EXPECT_EQ (push (1, bad), 1) << "a CRC that does not match fails";
    // Two records were pushed and one is held, so the one with the wrong CRC was not kept.
    EXPECT_EQ (device.getModifierRecords (1).size(), 1u);

    // Starts at 1 because one good record is already stored: 19 more make 20. ASSERT ends the test
    // at the first failure, since the check for the 21st would mean nothing after it.
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ (push (1, good), 2);
    EXPECT_EQ (push (1, good), 1) << "the 21st record of a part fails";

    // Read back: the records of the part named in the request.
    const auto back = pull (1, { 1 });
    ASSERT_TRUE (back.has_value());
    // The answer is the bare records in a row, without the CRC and part bytes that came with the
    // upload.
    EXPECT_EQ (back->size(), 20u * record.size());
    EXPECT_EQ (Bytes (back->begin(), back->begin() + (std::ptrdiff_t) record.size()), record);

    // Processing must also finish for a type it can't handle: the result becomes 1 and the busy
    // value read by get 4 returns to 0.
    EXPECT_EQ (push (99, { 1, 2, 3 }), 1) << "a type without processing fails";
    EXPECT_EQ (answer (request (2, 1, 4)), (Bytes { 2, 1, 0, 4, 0 })) << "no longer busy";
}

// Follows one file through its whole life in order: written, closed, read, copied, renamed and
// deleted. Each step relies on the state left by the one before, so the order of the lines
// matters.
TEST_F (SimulatorTest, FilesAreWrittenThroughATemporaryFileReadInBlocksAndManaged)
{
    ASSERT_EQ (fileSet (8, { "/Songs" }), 0);
    EXPECT_EQ (fileSet (8, { "/Songs" }), 22) << "exists";

    // Write: open, two blocks of data, close.
    const juce::String text = "Hello from the computer, in two blocks.";
    const Bytes bytes (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8());
    ASSERT_EQ (fileSet (1, { "/Songs", "a.txt" }), 0);
    // Opening for writing creates the file under a name with tmp_ in front. The final name appears
    // on closing, so a half-written file is never found under it.
    EXPECT_TRUE (root.getChildFile ("Songs/tmp_a.txt").existsAsFile());

    // A file block is the length, the offset and then the data, the two numbers being four bytes
    // each, low byte first. This one is 10 bytes at offset 0.
    Bytes firstBlock = littleEndian (10);
    firstBlock.insert (firstBlock.end(), { 0, 0, 0, 0 });
    firstBlock.insert (firstBlock.end(), bytes.begin(), bytes.begin() + 10);
    // The text has 39 bytes, so the second block carries the remaining 29 at offset 10, where the
    // first block ended.
    Bytes secondBlock = littleEndian ((std::uint32_t) bytes.size() - 10);
    const auto offset = littleEndian (10);
    secondBlock.insert (secondBlock.end(), offset.begin(), offset.end());
    secondBlock.insert (secondBlock.end(), bytes.begin() + 10, bytes.end());
    EXPECT_EQ (push (12, firstBlock), 2);
    EXPECT_EQ (push (12, secondBlock), 2);

    EXPECT_EQ (fileSet (3, { "/Songs", "a.txt" }), 15) << "not there until closed";
    // Closing takes no fields, because it acts on whichever file is open. It also moves the
    // temporary file to its final name.
    ASSERT_EQ (fileSet (2, {}), 0);
    EXPECT_EQ (fileSet (2, {}), 16) << "nothing open";
    EXPECT_EQ (root.getChildFile ("Songs/a.txt").loadFileAsString(), text);
    EXPECT_FALSE (root.getChildFile ("Songs/tmp_a.txt").exists());

    // Its CRC, checked against crcmod.
    const auto crcReply = answer (request (2, 9, 6, { field ("/Songs"), field ("a.txt") }));
    ASSERT_EQ (crcReply.size(), 6u);
    // An independent implementation computes the CRC from the file on disk, so an error in the
    // project's own Crc16 couldn't hide on both sides. Needs Python with the crcmod module.
    const auto oracle = test::runPython ({ "-c", "import crcmod.predefined,sys; f=crcmod.predefined.mkCrcFun('crc-16'); "
                                                  "print(f(open(sys.argv[1],'rb').read()))",
                                           root.getChildFile ("Songs/a.txt").getFullPathName() });
    ASSERT_EQ (oracle.exitCode, 0) << oracle.output;
    // The CRC follows the four header bytes, high byte first.
    EXPECT_EQ (crcReply[4] << 8 | crcReply[5], oracle.output.trim().getIntValue());

    // Read: the size first, then blocks at any offset.
    ASSERT_EQ (fileSet (0, { "/Songs", "a.txt" }), 0);
    // Length 0 at offset 0 asks for the size of the open file. The answer is 12 bytes: the size,
    // 39 here, and the eight zero bytes of the request.
    Bytes sizeRequest (8, 0);
    const auto sizeAnswer = pull (12, sizeRequest);
    ASSERT_TRUE (sizeAnswer.has_value());
    Bytes expectedSize = littleEndian ((std::uint32_t) bytes.size());
    expectedSize.insert (expectedSize.end(), 8, 0);
    EXPECT_EQ (*sizeAnswer, expectedSize);

    // Five bytes from offset 6 are "from ". The answer repeats the length and offset in front of
    // the data, which is why the expected block starts as a copy of the request.
    Bytes blockRequest = littleEndian (5);
    const auto at = littleEndian (6);
    blockRequest.insert (blockRequest.end(), at.begin(), at.end());
    Bytes expectedBlock = blockRequest;
    expectedBlock.insert (expectedBlock.end(), bytes.begin() + 6, bytes.begin() + 11);
    EXPECT_EQ (pull (12, blockRequest), expectedBlock);

    // Delete, rename and copy, with the open file protected.
    EXPECT_EQ (fileSet (3, { "/Songs", "a.txt" }), 19) << "the open file";
    // Copying is refused with 19 while its source is open, just as deleting is. The same copy
    // succeeds once the file has been closed.
    EXPECT_EQ (fileSet (5, { "/Songs", "a.txt", "/Songs", "b.txt" }), 19);
    ASSERT_EQ (fileSet (2, {}), 0);
    EXPECT_EQ (fileSet (5, { "/Songs", "a.txt", "/Songs", "b.txt" }), 0);
    EXPECT_EQ (fileSet (5, { "/Songs", "a.txt", "/Songs", "b.txt" }), 18) << "target exists";
    EXPECT_EQ (fileSet (4, { "/Songs", "b.txt", "/Songs", "c.txt" }), 0);
    EXPECT_EQ (fileSet (4, { "/Songs", "b.txt", "/Songs", "d.txt" }), 15) << "renamed away";
    EXPECT_EQ (root.getChildFile ("Songs/c.txt").loadFileAsString(), text);
    EXPECT_EQ (fileSet (0, { "/Songs", "none.txt" }), 15);
    EXPECT_EQ (fileSet (3, { "/Songs", "c.txt" }), 0);
    EXPECT_EQ (fileSet (3, { "/Songs", "c.txt" }), 15);
    // With no file open the preparation fails, so pull returns nullopt instead of an empty answer.
    EXPECT_EQ (pull (12, sizeRequest), std::nullopt) << "no file open for reading";

    // Folders.
    EXPECT_EQ (fileSet (9, { "/Nothing" }), 17) << "deleting a missing folder";
    // A missing folder gives 23 when renamed but 17 when deleted, and 17 is also the answer to a
    // rename onto an existing name.
    EXPECT_EQ (fileSet (10, { "/Nothing", "/Other" }), 23);
    ASSERT_EQ (fileSet (8, { "/Presets" }), 0);
    EXPECT_EQ (fileSet (10, { "/Presets", "/Songs" }), 17) << "the new name exists";
    EXPECT_EQ (fileSet (10, { "/Presets", "/Presets2" }), 0);
    EXPECT_TRUE (root.getChildFile ("Presets2").isDirectory());
    EXPECT_EQ (fileSet (9, { "/Presets2" }), 0);
    EXPECT_FALSE (root.getChildFile ("Presets2").exists());
}

// Reads a listing in the same two steps as a file: first the total size, then the records. A
// record is 132 bytes, a four-character kind followed by a name field of 128.
TEST_F (SimulatorTest, AFolderListingHoldsOneRecordPerEntry)
{
    root.getChildFile ("Presets/Bass").createDirectory();
    root.getChildFile ("Presets/Drum").createDirectory();
    root.getChildFile ("Presets/readme.txt").replaceWithText ("x");

    // The path comes behind the eight zero bytes that ask for the size. Three entries of 132 bytes
    // make the expected total of 396.
    Bytes first (8, 0);
    const auto path = field ("/Presets");
    first.insert (first.end(), path.begin(), path.end());
    const auto size = pull (13, first);
    ASSERT_TRUE (size.has_value());
    ASSERT_EQ (size->size(), 12u);
    EXPECT_EQ (Bytes (size->begin(), size->begin() + 4), littleEndian (3 * 132));

    // This second request has no path: the device goes on with the listing prepared by the first,
    // so the two must follow each other.
    auto chunk = littleEndian (3 * 132);
    chunk.insert (chunk.end(), 4, 0);
    const auto listing = pull (13, chunk);
    ASSERT_TRUE (listing.has_value());
    ASSERT_EQ (listing->size(), 8u + 3 * 132);

    juce::StringArray entries;
    // Starts at 8 to step over the repeated length and offset in front of the records.
    for (size_t record = 8; record < listing->size(); record += 132)
    {
        // The kind has no closing zero, hence the explicit length of 4. The name can be read as a
        // C string because zeros follow it.
        const auto* bytes = reinterpret_cast<const char*> (listing->data() + record);
        entries.add (juce::String (bytes, 4) + "|" + juce::String (bytes + 4));
        EXPECT_EQ (std::count (listing->begin() + (std::ptrdiff_t) record + 4, listing->begin() + (std::ptrdiff_t) record + 132, 0),
                   128 - juce::String (bytes + 4).length()) << "the name is padded with zeros";
    }
    EXPECT_EQ (entries, (juce::StringArray { "dir |Bass", "dir |Drum", "file|readme.txt" }));
}

// Tries the file and folder commands with paths that climb above the root by "..", also written
// with backslashes or hidden behind a valid folder. Each must give 15, the code for a missing
// file, and leave the disk as it was.
TEST_F (SimulatorTest, PathsLeadingOutOfTheRootAreAnsweredAsMissing)
{
    folder.get().getChildFile ("outside.txt").replaceWithText ("secret");
    root.getChildFile ("Songs").createDirectory();

    // The texts live as long as `cases`, because the initializer lists are members of the
    // initialised aggregate.
    struct Case { const char* name; std::uint16_t id; std::initializer_list<juce::String> texts; };
    const Case cases[] {
        { "read beside the root",      0, { "..", "outside.txt" } },
        { "climbing through a folder", 0, { "/Songs/../..", "outside.txt" } },
        { "backslashes",               0, { "\\Songs\\..\\..", "outside.txt" } },
        { "write beside the root",     1, { "/..", "new.txt" } },
        { "delete beside the root",    3, { "..", "outside.txt" } },
        { "rename out",                4, { "/Songs", "x", "..", "outside.txt" } },
        { "copy in from outside",      5, { "..", "outside.txt", "/Songs", "copy.txt" } },
        { "create a folder outside",   8, { "../made" } },
        { "delete a folder outside",   9, { "../cases" } },
        { "rename a folder outside",  10, { "/Songs", "../Songs" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fileSet (c.id, c.texts), 15) << c.name;

    EXPECT_EQ (answer (request (2, 9, 6, { field (".."), field ("outside.txt") })), ack (15));
    // The error codes alone wouldn't show a side effect, so the disk is checked too. tmp_new.txt
    // is included because opening for writing creates the temporary name first.
    EXPECT_EQ (folder.get().getChildFile ("outside.txt").loadFileAsString(), "secret");
    EXPECT_FALSE (folder.get().getChildFile ("made").exists());
    EXPECT_FALSE (folder.get().getChildFile ("new.txt").exists());
    EXPECT_FALSE (folder.get().getChildFile ("tmp_new.txt").exists());
    EXPECT_TRUE (root.getChildFile ("Songs").isDirectory());

    Bytes listOutside (8, 0);
    const auto up = field ("..");
    listOutside.insert (listOutside.end(), up.begin(), up.end());
    // A listing outside the root is refused while it is being prepared, so there is nothing to
    // read.
    EXPECT_EQ (pull (13, listOutside), std::nullopt);

    // Inside the root, ".." that stays inside is fine.
    root.getChildFile ("Songs/in.txt").replaceWithText ("in");
    // What counts is where the path ends up, not whether it contains "..": this one resolves to
    // /Songs.
    EXPECT_EQ (fileSet (0, { "/Songs/../Songs", "in.txt" }), 0);
}

//==================================================================================================
namespace
{
    /** A device that never answers. */
    class SilentDevice : public DeviceSimulator
    {
    public:
        using DeviceSimulator::DeviceSimulator;
        void receive (const std::uint8_t*, size_t) override   { ++received; }
        // Atomic, so the test can read the count whichever thread the transport delivers on.
        std::atomic<int> received { 0 };
    };
}

// Covers both ends of the transport's behaviour: without a device, opening goes through its usual
// states and fails; with a device that stays silent, a packet is repeated until the transport
// gives up.
TEST (VeltCommSimulatorTest, OpensOnlyWithADeviceAndResendsLikeTheSerialTransport)
{
    TransportRecorder withoutRecorder;
    VeltCommSimulator without (nullptr);
    without.setStatusCallback (withoutRecorder.statusCallback());
    without.open();
    EXPECT_EQ (withoutRecorder.getStatusCodes(),
               (std::vector<VeltCommStatus> { VeltCommStatus::openingStart, VeltCommStatus::opening, VeltCommStatus::openingFailed }));
    EXPECT_FALSE (without.isReadyToSend());

    test::ScopedTestFolder folder;
    auto silent = std::make_unique<SilentDevice> (folder.get());
    // The raw pointer is kept because ownership moves into the transport below. It stays valid as
    // long as the transport holds the device.
    auto* device = silent.get();
    VeltCommSimulator transport (std::move (silent));
    TransportRecorder recorder;
    transport.setStatusCallback (recorder.statusCallback());
    transport.open();
    EXPECT_TRUE (transport.isOpen());
    EXPECT_EQ (transport.getCommType(), CommType::simulatorCommType);

    const Bytes get { 2, 3, 0, 15 };
    // The 7 identifies the packet: it comes back as the value of the time-out status further down.
    transport.sendPacket (get.data(), (std::uint16_t) get.size(), 7, true, 2);
    EXPECT_FALSE (transport.isReadyToSend()) << "one packet in flight";

    ASSERT_TRUE (recorder.waitForStatus (VeltCommStatus::timeout));
    EXPECT_EQ (device->received.load(), 5) << "five writes, then the time-out";
    EXPECT_EQ (recorder.getStatuses().back().value, 7);
    // Giving up also releases the transport, so a lost packet doesn't block the next one.
    EXPECT_TRUE (transport.isReadyToSend());

    transport.close();
    EXPECT_EQ (recorder.getStatusCodes().back(), VeltCommStatus::closingSuccess);
    EXPECT_FALSE (transport.isOpen());
}

TEST (SimulatorLinkTest, TheEngineConnectsToTheSimulatorAndReadsAFileAndAListingThroughIt)
{
    test::ScopedTestFolder folder;
    const auto root = folder / "device";
    root.getChildFile ("Songs").createDirectory();
    juce::String content;
    // Makes 2770 characters: 120 lines of 21 fixed characters, plus 250 digits for the numbers.
    // That is far more than one block of 504 bytes can hold, so the read has to take several.
    for (int i = 0; i < 120; ++i)
        content << "line " << i << " of a song file\n";
    root.getChildFile ("Songs/song.xml").replaceWithText (content);

    // The command line's choice: the simulator stands in for the serial transport.
    EXPECT_EQ (CommOptions::fromCommandLine ("usbmidi").serialTransport, nullptr);
    EXPECT_EQ (CommOptions::fromCommandLine ("usbmidi simulator").serialTransport->getPortName(), "simulator");

    CommOptions options;
    // Ownership is nested: the options hold the transport, and the transport holds the device.
    // Moving the options into the engine hands over all of it.
    options.serialTransport = std::make_unique<VeltCommSimulator> (std::make_unique<KiruDeviceSimulator> (root, "K2SIM00001"));
    options.useMidiHub = false;
    options.midiSystem = std::make_shared<FakeMidiSystem>();
    options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
    options.cleanUpTempUpdateFolder = [] {};

    juce::ValueTree applicationTree ("PelundType"), runtimeTree ("RuntimeRoot");
    TestCommandLayer engine (std::move (options));
    engine.start (applicationTree, runtimeTree);
    CommProperties link;
    link.attachExisting (runtimeTree);
    engine.setEnabled (true);

    // Detection needs the message loop to run, so the test pumps messages until the serial number
    // appears in the runtime tree, which `link` reads.
    ASSERT_TRUE (test::pumpMessagesUntil ("the engine's detection of the simulator", [&] { return link.getHardwareSerialNumber() == "K2SIM00001"; }));
    EXPECT_EQ (link.getFirmwareVersion(), "99.99.99");
    EXPECT_EQ (link.getConnectedDeviceGeneration(), 2) << "a ten-character serial number";
    EXPECT_EQ (engine.getLargestBlockSize(), 504);

    // Open, read (total length first), close: the order the queue keeps.
    Bytes fields;
    // Opening takes the folder and the file name as two full-width fields, one directly after the
    // other.
    for (const auto* text : { "/Songs", "song.xml" })
    {
        const auto f = field (text);
        fields.insert (fields.end(), f.begin(), f.end());
    }
    std::atomic<int> failures { 0 };
    engine.queueSetRequest ("queueOpenFileForRead", KiruProtocol::kiruGroupFile, 0, fields, {}, [&] { ++failures; });

    std::optional<BulkTransferRecord::Blocks> file;
    // The eight zero bytes ask for the length, as in the fixture's tests; from there the engine
    // requests the blocks itself. The callback fills `file`, which stays empty if the transfer
    // never completes.
    engine.addBulkTransfer (makePullRecord (TYPE_FILE_TRANSFER, { Bytes (8, 0) }, true, [&] (auto blocks) { file = blocks; }), {}, {}, "queueFileRead");
    // Queued without waiting for the read: the engine has to hold the close back until the
    // transfer is done, or the file would be shut in the middle of it.
    engine.queueSetRequest ("queueFileClose", KiruProtocol::kiruGroupFile, 2, {}, {}, [&] { ++failures; });

    // The transfer count is read under the lock that the completion ran under.
    ASSERT_TRUE (test::pumpMessagesUntil ("the engine's queue and transfers to run out", [&] { return engine.getBulkTransferCount() == 0 && engine.getSendQueueSize() == 0
                                                                                                      && ! engine.isSendEventActiveNow(); }));
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (failures.load(), 0);

    juce::MemoryOutputStream joined;
    // The 8 skips the length and offset at the start of each block, so that the file's data alone
    // is joined.
    BulkTransferHelper::writeFlaggedBlocks (*file, joined, 8);
    // Compared with the file on disk and not with `content`, because writing text to a file may
    // change its line endings.
    EXPECT_EQ (joined.toString(), root.getChildFile ("Songs/song.xml").loadFileAsString());
    EXPECT_GT (joined.getDataSize(), 2000u) << "several chunks";

    // A listing of the same folder.
    std::optional<BulkTransferRecord::Blocks> listing;
    Bytes listRequest (8, 0);
    const auto path = field ("/Songs");
    listRequest.insert (listRequest.end(), path.begin(), path.end());
    engine.addBulkTransfer (makePullRecord (TYPE_DIRECTORY_LS, { listRequest }, true, [&] (auto blocks) { listing = blocks; }), {}, {}, "queueFileListDirectory");

    ASSERT_TRUE (test::pumpMessagesUntil ("the listing's transfer to end", [&] { return engine.getBulkTransferCount() == 0; }));
    ASSERT_TRUE (listing.has_value());
    juce::MemoryOutputStream records;
    BulkTransferHelper::writeFlaggedBlocks (*listing, records, 8);
    // One entry makes one record of 132 bytes, once the eight bytes in front of the block have
    // been dropped.
    ASSERT_EQ (records.getDataSize(), 132u);
    EXPECT_EQ (juce::String ((const char*) records.getData(), 4), "file");
    EXPECT_EQ (juce::String ((const char*) records.getData() + 4), "song.xml");
}
