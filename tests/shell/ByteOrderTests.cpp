/*
 * Checks reading and writing of integers in both byte orders, first against tables of worked
 * values and then against JUCE's own conversions on random ones. The tables give each case its
 * bytes and its expected result in either order, and the tests loop over them, naming the case on
 * failure. The last test covers the three-byte parameter header built on the same order rules.
 */
#include "shell/ByteOrder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The bytes may be longer than the width; the rest must not affect the result. For example, 01
    // 02 ee ee at width 2 reads as 0x0201 little-endian and 0x0102 big-endian.
    struct ReadCase { const char* name; Bytes bytes; size_t width; std::uint32_t little; std::uint32_t big; };
    const ReadCase readCases[] {
        { "one byte",                 { 0x9c },                   1, 0x9c,       0x9c },
        { "word",                     { 0x34, 0x12 },             2, 0x1234,     0x3412 },
        { "word with high bits set",  { 0xff, 0x80 },             2, 0x80ff,     0xff80 },
        { "three bytes",              { 0x01, 0x02, 0x03 },       3, 0x030201,   0x010203 },
        { "long",                     { 0x78, 0x56, 0x34, 0x12 }, 4, 0x12345678, 0x78563412 },
        { "long, every bit set",      { 0xff, 0xff, 0xff, 0xff }, 4, 0xffffffff, 0xffffffff },
        { "long, top bit only",       { 0x00, 0x00, 0x00, 0x80 }, 4, 0x80000000, 0x00000080 },
        { "reads only its width",     { 0x01, 0x02, 0xee, 0xee }, 2, 0x0201,     0x0102 },
    };

    // The value may be wider than the field, and then its low bytes are kept: 0xffff8000, which is
    // -32768 in 32 bits, becomes 00 80 or 80 00 at width 2.
    struct WriteCase { const char* name; std::uint32_t value; size_t width; Bytes little; Bytes big; };
    const WriteCase writeCases[] {
        { "one byte keeps the low byte", 0x1234,     1, { 0x34 },                   { 0x34 } },
        { "word",                        0xbeef,     2, { 0xef, 0xbe },             { 0xbe, 0xef } },
        { "negative word",               0xffff8000, 2, { 0x00, 0x80 },             { 0x80, 0x00 } },
        { "long",                        0x12345678, 4, { 0x78, 0x56, 0x34, 0x12 }, { 0x12, 0x34, 0x56, 0x78 } },
    };
}

TEST (ByteOrder, ReadsEachWidthInBothOrders)
{
    for (const auto& c : readCases)
    {
        EXPECT_EQ (ByteOrder::readLittleEndian (c.bytes.data(), c.width), c.little) << c.name;
        EXPECT_EQ (ByteOrder::readBigEndian (c.bytes.data(), c.width), c.big) << c.name;
    }
}

TEST (ByteOrder, WritesOnlyItsWidthInBothOrders)
{
    for (const auto& c : writeCases)
    {
        // A guard byte after the field shows a write that runs past its width.
        Bytes little (c.width + 1, 0xaa), big (c.width + 1, 0xaa);
        ByteOrder::writeLittleEndian (little.data(), c.width, c.value);
        ByteOrder::writeBigEndian (big.data(), c.width, c.value);

        auto expectedLittle = c.little, expectedBig = c.big;
        // The expected bytes get the same guard, so one comparison checks both the field and the
        // byte after it.
        expectedLittle.push_back (0xaa);
        expectedBig.push_back (0xaa);
        EXPECT_EQ (little, expectedLittle) << c.name;
        EXPECT_EQ (big, expectedBig) << c.name;
    }
}

TEST (ByteOrder, AgreesWithJuceOnRandomValues)
{
    juce::Random random (1357);

    for (int n = 0; n < 2000; ++n)
    {
        // The cast keeps the low 32 bits. The fixed seed repeats the same 2000 values in each run.
        const auto value = static_cast<std::uint32_t> (random.nextInt64());
        std::uint8_t bytes[4] {};

        ByteOrder::writeLittleEndian (bytes, 4, value);
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (bytes), value);
        ASSERT_EQ (ByteOrder::readLittleEndian32 (bytes), value);

        // Only the first two bytes are overwritten, with the low half of the value, so both sides
        // are compared after a cast to 16 bits.
        ByteOrder::writeBigEndian (bytes, 2, value);
        ASSERT_EQ (juce::ByteOrder::bigEndianShort (bytes), static_cast<juce::uint16> (value));
        ASSERT_EQ (ByteOrder::readBigEndian16 (bytes), static_cast<std::uint16_t> (value));

        Bytes appended;
        ByteOrder::appendLittleEndian32 (appended, value);
        ASSERT_EQ (appended.size(), 4u);
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (appended.data()), value);
    }
}

TEST (ByteOrder, ParameterHeaderIsGroupThenIdHighFirst)
{
    struct Case { std::uint8_t group; std::uint16_t id; Bytes expected; };
    const Case cases[] {
        { 0,    0x0000, { 0x00, 0x00, 0x00 } },
        { 1,    0x0004, { 0x01, 0x00, 0x04 } },
        { 2,    0x0104, { 0x02, 0x01, 0x04 } },
        { 0xff, 0xfffe, { 0xff, 0xff, 0xfe } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ByteOrder::parameterHeader (c.group, c.id), c.expected) << int (c.group) << "/" << c.id;

        // A byte already in the payload shows that the header is appended, not assigned. Group 2
        // with id 0x0104 gives 02 02 01 04, so the id starts at offset 2.
        Bytes payload { 0x02 };
        ByteOrder::appendParameterHeader (payload, c.group, c.id);
        ASSERT_EQ (payload.size(), 4u);
        EXPECT_EQ (Bytes (payload.begin() + 1, payload.end()), c.expected);
        EXPECT_EQ (ByteOrder::readBigEndian16 (payload.data() + 2), c.id);
    }
}
