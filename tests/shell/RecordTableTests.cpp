/*
 * Checks a table that ties byte positions of a fixed-size record to the members of a struct. The
 * RecordField tests take one field description at a time and check the value it reads, the bytes
 * it writes and the bytes it claims. The RecordTable tests join such fields into rows over an
 * eight-byte Sample and check the layout test, the reader and the writer. Only the constant
 * sampleTable and its rows are shared; the tests build their own samples and buffers.
 */
#include "shell/RecordTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using F = RecordField;

    /** Eight bytes: a signed kind, two interleaved pairs, a word only kind 1 carries, a flag. */
    struct Sample
    {
        static constexpr size_t size = 8;

        int32_t kind = 0;                   // 0
        std::array<uint8_t, 2> odd {};      // 1, 3
        std::array<uint8_t, 2> even {};     // 2, 4
        int16_t word = 0;                   // 5-6, kind 1 only
        bool flag = false;                  // 7
    };

    // Looks at the sample and not at the bytes, so when a record is read, kind has to be stored
    // before the row of word is decided. That is why kind's row stands before word's in the table.
    bool isKindOne (const Sample& sample) { return sample.kind == 1; }

    constexpr RecordTable<Sample>::Row sampleRows[] {
        // A field may be narrower than its member: kind is one byte here and an int32_t in the
        // struct. The two array rows give only a start and a stride; bytes 3 and 4 count as
        // claimed because the number of elements follows from the member's type.
        recordRow<&Sample::kind>    (F::s8 (0)),
        recordRow<&Sample::odd>     (F::u8 (1).every (2)),
        recordRow<&Sample::even>    (F::u8 (2).every (2)),
        recordRow<&Sample::word>    (F::s16 (5), isKindOne),
        recordRow<&Sample::flag>    (F::flag (7)),
    };

    constexpr RecordTable<Sample> sampleTable { sampleRows };
    // Stops the build when the rows and the record size drift apart. The rows claim 0, then 1 and
    // 3, 2 and 4, 5-6, and 7, so each of the eight bytes belongs to exactly one row.
    static_assert (sampleTable.isSound());
}

TEST (RecordField, ReadsEachWidthAndSignedness)
{
    // The element picks one item of a repeated field. For the strided case, offset 1 plus one
    // stride of 2 gives byte 3, which holds 4; the adjacent words step by their own width, so
    // element 1 starts at byte 2.
    struct Case { const char* name; RecordField field; Bytes bytes; size_t element; int32_t expected; };
    const Case cases[] {
        { "unsigned byte, top bit set",  F::u8 (0),            { 0x80 },                   0, 128 },
        { "signed byte, top bit set",    F::s8 (0),            { 0x80 },                   0, -128 },
        { "signed byte, all ones",       F::s8 (0),            { 0xff },                   0, -1 },
        { "signed byte, positive",       F::s8 (0),            { 0x7f },                   0, 127 },
        { "word, little-endian",         F::s16 (0),           { 0x34, 0x12 },             0, 0x1234 },
        { "signed word, lowest",         F::s16 (0),           { 0x00, 0x80 },             0, -32768 },
        { "unsigned word, top bit set",  F::u16 (0),           { 0x00, 0x80 },             0, 32768 },
        { "signed long",                 F::s32 (0),           { 0xfe, 0xff, 0xff, 0xff }, 0, -2 },
        { "at its offset",               F::u8 (2),            { 1, 2, 3, 4 },             0, 3 },
        { "second element, adjacent",    F::s16 (0).times (2), { 1, 0, 0xff, 0xff },       1, -1 },
        { "second element, strided",     F::u8 (1).every (2).times (2), { 1, 2, 3, 4 },    1, 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.field.read (c.bytes.data(), c.element), c.expected) << c.name;
}

TEST (RecordField, EveryValueOfItsWidthComesBack)
{
    // Offset 1 leaves a byte in front of the field to watch. The 32-bit field is not in this list:
    // the shifts below and the step past its highest value would overflow an int32_t.
    for (const auto field : { F::u8 (1), F::s8 (1), F::u16 (1), F::s16 (1) })
    {
        // One signed byte gives -(1 << 7) = -128 up to 127; an unsigned word gives 0 up to 65535.
        const int32_t lowest = field.isSigned ? -(1 << (8 * field.width - 1)) : 0;
        const int32_t highest = field.isSigned ? (1 << (8 * field.width - 1)) - 1 : (1 << (8 * field.width)) - 1;

        for (int32_t value = lowest; value <= highest; ++value)
        {
            // The 0xaa bytes are guards. A word at offset 1 fills bytes 1 and 2, so byte 3, the
            // last of the four, has to keep its value.
            Bytes bytes (4, 0xaa);
            field.write (bytes.data(), 0, value);
            ASSERT_EQ (field.read (bytes.data(), 0), value) << field.width << (field.isSigned ? " signed" : "");
            ASSERT_EQ (bytes[0], 0xaa) << "wrote before its offset";
            ASSERT_EQ (bytes[1 + field.width], 0xaa) << "wrote past its width";
        }
    }
}

TEST (RecordField, CoversItsElementsAndNotTheGaps)
{
    const auto strided = F::u8 (3).every (2).times (3);     // 3, 5, 7
    const auto words = F::s16 (4).times (2);                // 4-7
    const auto spaced = F::s16 (2).every (3).times (2);     // 2-3, 5-6

    std::vector<size_t> stridedBytes, wordBytes, spacedBytes;
    // Runs beyond the largest end, 8, so that bytes 8 and 9 also have to be reported as not
    // covered.
    for (size_t byte = 0; byte < 10; ++byte)
    {
        if (strided.covers (byte)) stridedBytes.push_back (byte);
        if (words.covers (byte))   wordBytes.push_back (byte);
        if (spaced.covers (byte))  spacedBytes.push_back (byte);
    }

    EXPECT_EQ (stridedBytes, (std::vector<size_t> { 3, 5, 7 }));
    EXPECT_EQ (wordBytes, (std::vector<size_t> { 4, 5, 6, 7 }));
    EXPECT_EQ (spacedBytes, (std::vector<size_t> { 2, 3, 5, 6 }));
    // The end is one past the last byte claimed, without the gap a stride leaves behind the last
    // element: 3 + 2 * 2 + 1 = 8 here, and 2 + 3 + 2 = 7 for the spaced words.
    EXPECT_EQ (strided.end(), 8u);
    EXPECT_EQ (words.end(), 8u);
    EXPECT_EQ (spaced.end(), 7u);
}

TEST (RecordTable, SoundnessCatchesEveryLayoutMistake)
{
    using Row = RecordTable<Sample>::Row;
    const auto kind = recordRow<&Sample::kind> (F::s8 (0));
    const auto odd = recordRow<&Sample::odd> (F::u8 (1).every (2));
    const auto even = recordRow<&Sample::even> (F::u8 (2).every (2));
    // Without its condition, unlike in sampleTable: the layout counts as sound either way.
    const auto word = recordRow<&Sample::word> (F::s16 (5));
    const auto flag = recordRow<&Sample::flag> (F::flag (7));

    struct Case { const char* name; std::vector<Row> rows; bool sound; };
    // Some mistakes leave the coverage whole, so that only one rule can catch them. In "wider than
    // its member" bytes 0 to 7 are all claimed once, but a two-byte field feeds a bool; in "stride
    // shorter than width" the single word still claims 5-6. The adjacent pair, by contrast, claims
    // byte 2 twice and leaves byte 3 to nobody.
    const Case cases[] {
        { "the sample layout",           { kind, odd, even, word, flag },                                          true },
        { "order does not matter",       { flag, word, even, odd, kind },                                          true },
        { "a byte left out",             { kind, odd, even, word },                                                false },
        { "a byte in two rows",          { kind, odd, even, word, flag, recordRow<&Sample::kind> (F::s8 (7)) },    false },
        { "pairs adjacent, not strided", { kind, recordRow<&Sample::odd> (F::u8 (1)), even, word, flag },          false },
        { "past the end",                { kind, odd, even, word, recordRow<&Sample::flag> (F::flag (8)) },        false },
        { "wider than its member",       { kind, odd, even, recordRow<&Sample::flag> (F::u16 (5)), recordRow<&Sample::kind> (F::s8 (7)) }, false },
        { "stride shorter than width",   { kind, odd, even, recordRow<&Sample::word> (F::s16 (5).every (1)), flag }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordTable<Sample> (c.rows).isSound(), c.sound) << c.name;
}

TEST (RecordTable, ReaderTakesEachRowFromItsBytes)
{
    struct Case { const char* name; Bytes bytes; int32_t kind; std::array<uint8_t, 2> odd, even; int16_t word; bool flag; };
    // In the short input the second element of odd would be byte 3, which is not there, so it
    // becomes 0. Its word becomes 0 too and does not stay 77: kind 1 carries that row, and a
    // carried row is stored even when its bytes are absent.
    const Case cases[] {
        { "kind 1 carries the word",      { 0x01, 10, 20, 11, 21, 0x00, 0x80, 0x01 }, 1,  { 10, 11 }, { 20, 21 }, -32768, true },
        { "kind 0 leaves the word alone", { 0x00, 10, 20, 11, 21, 0x34, 0x12, 0x00 }, 0,  { 10, 11 }, { 20, 21 }, 77,     false },
        { "signed kind",                  { 0xff, 0, 0, 0, 0, 0, 0, 0 },              -1, { 0, 0 },   { 0, 0 },   77,     false },
        { "any non-zero byte is true",    { 0x01, 0, 0, 0, 0, 0, 0, 0x80 },           1,  { 0, 0 },   { 0, 0 },   0,      true },
        { "short input reads as zeros",   { 0x01, 10, 20 },                           1,  { 10, 0 },  { 20, 0 },  0,      false },
        { "bytes past the size ignored",  { 0x01, 0, 0, 0, 0, 1, 0, 0, 0xff, 0xff },  1,  { 0, 0 },   { 0, 0 },   1,      false },
    };

    for (const auto& c : cases)
    {
        Sample sample;
        sample.word = 77;      // what a row the record does not carry must leave
        sampleTable.read (c.bytes.data(), c.bytes.size(), sample);

        EXPECT_EQ (sample.kind, c.kind) << c.name;
        EXPECT_EQ (sample.odd, c.odd) << c.name;
        EXPECT_EQ (sample.even, c.even) << c.name;
        EXPECT_EQ (sample.word, c.word) << c.name;
        EXPECT_EQ (sample.flag, c.flag) << c.name;
    }

    Sample empty;
    // With a size of zero there is nothing behind the pointer, so the reader must not touch it.
    sampleTable.read (nullptr, 0, empty);
    EXPECT_EQ (empty.kind, 0);
}

TEST (RecordTable, WriterGivesExactlyTheRecordsBytes)
{
    Sample carried;
    carried.kind = 1;
    carried.odd = { 10, 11 };
    carried.even = { 20, 21 };
    carried.word = -2;
    carried.flag = true;

    auto notCarried = carried;
    // The word stays -2 in the struct while its row no longer applies. The writer has to put zeros
    // at 5-6 instead of leaking that value or leaving the bytes unset.
    notCarried.kind = -1;

    struct Case { const char* name; Sample sample; Bytes expected; };
    const Case cases[] {
        { "every row",               carried,    { 0x01, 10, 20, 11, 21, 0xfe, 0xff, 0x01 } },
        { "word of another kind",    notCarried, { 0xff, 10, 20, 11, 21, 0x00, 0x00, 0x01 } },
        { "fresh record",            Sample {},  Bytes (Sample::size, 0) },
    };

    for (const auto& c : cases)
    {
        // Longer than a record and filled with 0xaa, so the comparison fails unless the writer
        // both shrinks the buffer to eight bytes and replaces what was in it.
        Bytes buffer (20, 0xaa);
        sampleTable.write (c.sample, buffer);
        EXPECT_EQ (buffer, c.expected) << c.name;

        // The round trip compares bytes and not structs: the sample of kind -1 goes in with the
        // word -2 and comes back with the fresh sample's 0, yet both give the same record.
        Sample back;
        sampleTable.read (buffer.data(), buffer.size(), back);
        Bytes again;
        sampleTable.write (back, again);
        EXPECT_EQ (again, buffer) << c.name;
    }
}
