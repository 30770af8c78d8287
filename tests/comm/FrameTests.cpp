#include "PeerOracle.h"

#include "comm/Crc16.h"
#include "comm/VeltCommPacket.h"
#include "comm/VeltCommParser.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    const Bytes examplePayload { 0x02, 0x01, 0x00, 0x01 };
    const Bytes exampleVariant2 { 0x82, 0x01, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01, 0x12, 0xD9 };
    const Bytes exampleVariant1 { 0x2D, 0x3E, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01, 0xB1, 0x23 };

    Bytes build (std::uint8_t sequence, const Bytes& payload, int variant)
    {
        VeltCommPacket packet;
        EXPECT_TRUE (packet.build (sequence, payload.data(), (std::uint16_t) payload.size(), variant));
        return { packet.getData(), packet.getData() + packet.getTotalLength() };
    }

    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }

    Bytes payloadOfLength (size_t length, std::uint8_t seed)
    {
        Bytes payload (length);
        for (size_t i = 0; i < length; ++i)
            payload[i] = (std::uint8_t) (seed + i * 37);
        return payload;
    }

    struct Delivered
    {
        Bytes payload;
        int sequence;
        bool operator== (const Delivered&) const = default;
    };

    std::ostream& operator<< (std::ostream& out, const Delivered& d)
    {
        return out << "seq " << d.sequence << " " << peerOracle::toHex (d.payload);
    }

    /** Feeds the chunks one call each and collects what the parser reports. */
    std::vector<Delivered> parseChunks (const std::vector<Bytes>& chunks)
    {
        VeltCommParser parser;
        std::vector<Delivered> delivered;
        parser.packetCallback = [&] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
        {
            delivered.push_back ({ Bytes (payload, payload + length), sequence });
        };

        for (const auto& chunk : chunks)
            parser.parse (chunk.data(), chunk.size());

        EXPECT_EQ (parser.getState(), 0) << "the parser ends between frames";
        return delivered;
    }

    std::vector<Bytes> bytewise (const Bytes& bytes)
    {
        std::vector<Bytes> chunks;
        for (auto b : bytes)
            chunks.push_back ({ b });
        return chunks;
    }
}

//==================================================================================================
TEST (Crc16, CheckValuesAndAccumulation)
{
    struct Case { const char* name; Bytes data; std::uint16_t crc; };
    const Case cases[] {
        { "no bytes",           {},                                                  0x0000 },
        { "123456789",          { '1', '2', '3', '4', '5', '6', '7', '8', '9' },     0xBB3D },
        { "frame head, v2",     { 0x82, 0x01, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01 }, 0x12D9 },
        { "frame head, v1",     { 0x2D, 0x3E, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01 }, 0xB123 },
    };

    for (const auto& c : cases)
    {
        Crc16 crc;
        EXPECT_EQ (crc.calculate (c.data.data(), (long long) c.data.size()), c.crc) << c.name;
        EXPECT_EQ (crc.calculate (c.data.data(), 0), c.crc) << c.name << ": a zero length changes nothing";
        EXPECT_EQ (crc.calculate (c.data.data(), -5), c.crc) << c.name << ": nor does a negative one";
    }

    // One object accumulates: two halves give the CRC of the whole.
    Crc16 split;
    split.calculate ("1234", 4);
    EXPECT_EQ (split.calculate ("56789", 5), 0xBB3D);
}

TEST (Crc16, FilesAgreeWithCrcmod)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "block.bin";
    juce::Random random (1234);
    Bytes content (200000);
    for (auto& b : content)
        b = (std::uint8_t) random.nextInt (256);
    ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));

    const auto result = test::runPython ({ "-c", "import crcmod.predefined, sys; "
                                                 "print(crcmod.predefined.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                           file.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    Crc16 crc;
    EXPECT_EQ ((int) crc.calculateForFile (file), result.output.trim().getIntValue());
}

TEST (Crc16, FilesThatCannotBeReadLeaveTheValue)
{
    test::ScopedTestFolder folder;
    const auto empty = folder / "empty.bin";
    ASSERT_TRUE (empty.create());

    struct Case { const char* name; juce::File file; };
    const Case cases[] {
        { "empty path",   juce::File() },
        { "folder",       folder.get() },
        { "missing file", folder / "missing.bin" },
        { "empty file",   empty },
    };

    for (const auto& c : cases)
    {
        Crc16 fresh;
        EXPECT_EQ (fresh.calculateForFile (c.file), 0) << c.name;

        Crc16 used;
        used.calculate ("123456789", 9);
        EXPECT_EQ (used.calculateForFile (c.file), 0xBB3D) << c.name;
    }
}

//==================================================================================================
TEST (VeltCommPacket, BuildsTheExampleFramesAndAgreesWithThePeer)
{
    struct Case { int variant; Bytes frame; };
    const Case cases[] {
        { 2, exampleVariant2 },
        { 1, exampleVariant1 },
        { 0, exampleVariant1 },
        { 3, exampleVariant1 },
        { -7, exampleVariant1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (build (0, examplePayload, c.variant), c.frame) << "variant " << c.variant;

    // Longer frames and other sequence numbers, against the Python builder.
    for (int variant : { 1, 2 })
    {
        juce::StringArray lines;
        std::vector<Bytes> ours;

        for (int length : { 1, 2, 255, 256, 1024 })
        {
            const auto payload = payloadOfLength ((size_t) length, (std::uint8_t) (length + variant));
            const auto sequence = (std::uint8_t) (length * 3 + variant);
            ours.push_back (build (sequence, payload, variant));
            lines.add (juce::String (sequence) + ":" + peerOracle::toHex (payload));
        }

        const auto theirs = peerOracle::run ({ "frame", juce::String (variant) }, lines);
        ASSERT_EQ ((size_t) theirs.size(), ours.size());

        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ (peerOracle::fromHex (theirs[(int) i]), ours[i]) << "variant " << variant << " frame " << i;
    }
}

TEST (VeltCommPacket, EmptyAndOversizedPayloads)
{
    VeltCommPacket packet;
    ASSERT_TRUE (packet.build (9, nullptr, 0, 2));
    EXPECT_EQ (packet.getTotalLength(), 7);
    EXPECT_EQ (packet.getSequenceNumber(), 9);

    // 65529 bytes would not fit the 16-bit frame length: refused rather than written past the end.
    Bytes huge (65529, 0xAA);
    EXPECT_FALSE (packet.build (1, huge.data(), (std::uint16_t) huge.size(), 2));
    EXPECT_TRUE (packet.isEmpty());

    huge.resize (65528);
    ASSERT_TRUE (packet.build (1, huge.data(), (std::uint16_t) huge.size(), 2));
    EXPECT_EQ (packet.getTotalLength(), 65535);
}

//==================================================================================================
TEST (VeltCommParser, DeliversExactlyTheWellFormedFrames)
{
    const auto example = Delivered { examplePayload, 0 };
    const auto len1024 = payloadOfLength (1024, 5);
    const auto withStartPairs = Bytes { 0x82, 0x01, 0x2D, 0x3E, 0x82, 0x01, 0x00, 0x2D };
    const auto seq255 = build (255, { 0x01, 0x00, 0x00 }, 2);
    const auto emptyFrame = build (4, {}, 2);

    // A frame whose length field says 1025: dropped at the length, so the frame hidden in its
    // "payload" is found by the scan that follows.
    auto len1025 = Bytes { 0x82, 0x01, 0x07, 0x04, 0x01 };
    auto hidden = build (42, { 0x02, 0x03, 0x00, 0x20, 0x01 }, 1);
    len1025.insert (len1025.end(), hidden.begin(), hidden.end());
    len1025.resize (5 + 1025 + 2, 0x00);

    struct Case { const char* name; std::vector<Bytes> chunks; std::vector<Delivered> delivered; };
    const Case cases[] {
        { "variant 2 example",            { exampleVariant2 },                                   { example } },
        { "variant 1 example",            { exampleVariant1 },                                   { example } },
        { "one byte per call",            bytewise (exampleVariant2),                            { example } },
        { "split inside the CRC",         { Bytes (exampleVariant1.begin(), exampleVariant1.end() - 1), { exampleVariant1.back() } }, { example } },
        { "two frames in one call",       { concat ({ exampleVariant2, exampleVariant1 }) },     { example, example } },
        { "garbage before a frame",       { concat ({ { 0x00, 0xFF, 0x01, 0x3E, 0x7F }, exampleVariant1 }) }, { example } },
        { "a dropped frame, then a good one", { concat ({ Bytes (exampleVariant2.begin(), exampleVariant2.end() - 1), { 0x00 }, exampleVariant1 }) }, { example } },
        { "2D 2D 3E loses the frame",     { concat ({ { 0x2D }, exampleVariant1 }) },            {} },
        { "2D 2D 3E, then a good frame",  { concat ({ { 0x2D }, exampleVariant1, exampleVariant2 }) }, { example } },
        { "start bytes of both variants", { { 0x82, 0x3E, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01, 0x12, 0xD9 } }, {} },
        { "start pairs inside a payload", { build (7, withStartPairs, 2) },                      { { withStartPairs, 7 } } },
        { "sequence number 255",          { seq255 },                                            { { { 0x01, 0x00, 0x00 }, 255 } } },
        { "length 0 drops, then a frame", { concat ({ emptyFrame, exampleVariant2 }) },          { example } },
        { "length 1024 is delivered",     { build (3, len1024, 2) },                             { { len1024, 3 } } },
        { "length 1025 is dropped",       { len1025 },                                           { { { 0x02, 0x03, 0x00, 0x20, 0x01 }, 42 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseChunks (c.chunks), c.delivered) << c.name;
}

TEST (VeltCommParser, ChangingAnyByteOfTheExamplesDropsTheFrame)
{
    for (const auto* example : { &exampleVariant2, &exampleVariant1 })
        for (size_t index = 0; index < example->size(); ++index)
            for (std::uint8_t flip : { 0x01, 0x80, 0xFF })
            {
                auto bytes = *example;
                bytes[index] ^= flip;

                // What follows the broken frame is found again, whatever the damage did.
                const auto delivered = parseChunks ({ bytes, Bytes (5 + 1024 + 2, 0x00), exampleVariant2 });
                ASSERT_FALSE (delivered.empty());
                EXPECT_EQ (delivered.size(), 1u) << "byte " << index << " ^ " << (int) flip;
                EXPECT_EQ (delivered.back().payload, examplePayload);
            }
}

TEST (VeltCommParser, AgreesWithThePeerOnARandomStream)
{
    // Frames of both variants, some broken, mixed with garbage, in random pieces.
    juce::Random random (77);
    Bytes stream;
    for (int i = 0; i < 300; ++i)
    {
        const auto payload = payloadOfLength ((size_t) random.nextInt ({ 1, 40 }), (std::uint8_t) i);
        auto frame = build ((std::uint8_t) i, payload, random.nextBool() ? 2 : 1);
        if (random.nextInt (5) == 0)
            frame[(size_t) random.nextInt ((int) frame.size())] ^= (std::uint8_t) random.nextInt ({ 1, 256 });
        stream.insert (stream.end(), frame.begin(), frame.end());
        for (int g = random.nextInt (4); --g >= 0;)
            stream.push_back ((std::uint8_t) random.nextInt (256));
    }

    std::vector<Bytes> chunks;
    for (size_t pos = 0; pos < stream.size();)
    {
        const auto size = juce::jmin (stream.size() - pos, (size_t) random.nextInt ({ 1, 64 }));
        chunks.emplace_back (stream.begin() + (long) pos, stream.begin() + (long) (pos + size));
        pos += size;
    }

    const auto ours = parseChunks (chunks);
    const auto theirs = peerOracle::run ({ "parse" }, { peerOracle::toHex (stream) });

    ASSERT_EQ ((size_t) theirs.size(), ours.size());
    EXPECT_GT (ours.size(), 200u);
    for (size_t i = 0; i < ours.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (theirs[(int) i], " ", {});
        EXPECT_EQ (fields[1].getIntValue(), ours[i].sequence) << i;
        EXPECT_EQ (peerOracle::fromHex (fields[2]), ours[i].payload) << i;
    }
}
