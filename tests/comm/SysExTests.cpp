/*
 * Checks the packing of frames into SysEx messages, where 8-bit bytes are spread over 7-bit data
 * bytes, and the way back. Fixed examples pin the layout and the sizes, and random frames are then
 * compared with the independent Python implementation. All frames of a test go to Python in one
 * run, one hexadecimal line each, and the answers are matched by index.
 */
#include "PeerOracle.h"

#include "comm/VeltCommPacket.h"
#include "comm/VeltCommSysEx.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
    Bytes randomBytes (size_t length, juce::Random& random)
    {
        Bytes bytes (length);
        for (auto& b : bytes)
            b = (std::uint8_t) random.nextInt (256);
        return bytes;
    }
}

TEST (VeltCommSysEx, PacksTheExampleFrame)
{
    const Bytes frame { 0x82, 0x01, 0x00, 0x00, 0x04, 0x02, 0x01, 0x00, 0x01, 0x12, 0xD9 };
    // Bits are packed lowest first: 0x82 gives 0x02, and its top bit joins 0x01 shifted left by
    // one to make 0x03. The 0x00 after 0xF0 is the marker, so 11 frame bytes become 13 packed ones
    // and 16 in all.
    const Bytes message { 0xF0, 0x00, 0x02, 0x03, 0x00, 0x00, 0x40, 0x40, 0x40, 0x00, 0x00, 0x02, 0x48, 0x48, 0x0D, 0xF7 };

    EXPECT_EQ (VeltCommSysEx::makeMessage (frame.data(), frame.size(), 2), message);

    // Variant 1 frames travel without the marker.
    const auto withoutMarker = VeltCommSysEx::makeMessage (frame.data(), frame.size(), 1);
    // Skips 0xF0 on one side and 0xF0 plus the marker on the other, leaving the same packed body.
    EXPECT_EQ (Bytes (withoutMarker.begin() + 1, withoutMarker.end() - 1), Bytes (message.begin() + 2, message.end() - 1));

    const Bytes data (message.begin() + 1, message.end() - 1);
    EXPECT_EQ (VeltCommSysEx::unpackMessageData (data.data(), data.size()), frame);
}

TEST (VeltCommSysEx, PackedSizes)
{
    struct Case { size_t frameLength, packedLength; };
    // Each started group of 7 bytes costs one extra: 8 bytes make two groups, hence 10.
    const Case cases[] { { 0, 0 }, { 1, 2 }, { 6, 7 }, { 7, 8 }, { 8, 10 }, { 11, 13 }, { 14, 16 }, { 1031, 1179 }, { 1791, 2047 } };

    for (const auto& c : cases)
    {
        const Bytes frame (c.frameLength, 0xFF);
        EXPECT_EQ (VeltCommSysEx::pack (frame.data(), frame.size()).size(), c.packedLength) << c.frameLength;
    }
}

TEST (VeltCommSysEx, EveryFrameLengthFrom7To1031MatchesThePythonPackerBuiltWithMido)
{
    // A fixed seed gives the same frames on every run, so a failing length can be reproduced.
    juce::Random random (2024);
    std::vector<Bytes> frames;
    juce::StringArray lines;

    for (size_t length = 7; length <= 1031; ++length)
    {
        frames.push_back (randomBytes (length, random));
        lines.add (peerOracle::toHex (frames.back()));
    }

    const auto messages = peerOracle::run ({ "sysex", "2" }, lines);
    // A failed Python run returns no lines, so this has to stop the test before the loop indexes
    // them.
    ASSERT_EQ ((size_t) messages.size(), frames.size());

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& frame = frames[i];
        const auto ours = VeltCommSysEx::makeMessage (frame.data(), frame.size(), 2);
        ASSERT_EQ (ours, peerOracle::fromHex (messages[(int) i])) << "frame length " << frame.size();

        const Bytes data (ours.begin() + 1, ours.end() - 1);
        ASSERT_EQ (VeltCommSysEx::unpackMessageData (data.data(), data.size()), frame) << "frame length " << frame.size();
    }
}

TEST (VeltCommSysEx, FramesBeyondEightBitGroupCountsRoundTrip)
{
    // 1791 bytes was the end of 8-bit group counters; nothing stops at that size now.
    juce::Random random (5);

    for (size_t length : { 1790, 1791, 1792, 1799, 4000, 65535 })
    {
        const auto frame = randomBytes (length, random);
        const auto body = VeltCommSysEx::pack (frame.data(), frame.size());
        EXPECT_EQ (body.size(), length + (length + 6) / 7);
        // Data bytes inside a SysEx message must stay below 0x80, as higher values are status
        // bytes.
        EXPECT_TRUE (std::all_of (body.begin(), body.end(), [] (auto b) { return b < 0x80; }));
        EXPECT_EQ (VeltCommSysEx::unpack (body.data(), body.size()), frame) << length;
    }
}

TEST (VeltCommSysEx, UnpacksMessagesOfEitherVariantLikeThePeer)
{
    juce::Random random (99);
    juce::StringArray lines;
    std::vector<Bytes> data;

    for (int i = 0; i < 50; ++i)
    {
        const auto frame = randomBytes ((size_t) random.nextInt ({ 1, 300 }), random);
        const auto message = VeltCommSysEx::makeMessage (frame.data(), frame.size(), i % 2 == 0 ? 2 : 1);
        lines.add (peerOracle::toHex (message));
        // Python gets the whole message, while unpackMessageData takes it without the 0xF0 and
        // 0xF7.
        data.emplace_back (message.begin() + 1, message.end() - 1);
    }

    // Without the marker the body starts with the packed 0x2D of variant 1, never with 0x00.
    const auto theirs = peerOracle::run ({ "unsysex" }, lines);
    ASSERT_EQ ((size_t) theirs.size(), data.size());

    // Compared with the peer's answer, not the original frame: random frames without the marker
    // can pack to a leading 0x00, when their first byte is 0x00 or 0x80, and both sides must read
    // that alike.
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ (VeltCommSysEx::unpackMessageData (data[i].data(), data[i].size()), peerOracle::fromHex (theirs[(int) i])) << i;
}
