/*
 * Feeds Intel HEX text to a reader and compares the segments it builds, the address records it
 * keeps and the bytes it hands out with expected values. The hand-made input is put together
 * record by record, passed on by parseText() and read back through segmentsOf() or layoutOf(). The
 * last test instead takes images and their expected segments from a Python script, and brings in
 * the intelhex module and srec_cat where these are installed.
 */
#include "HexRecord.h"
#include "firmware/IntelHexReader.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A checksumError of 1 makes the record's bytes add up to 1 instead of 0 modulo 256, with the
    // rest of the line unchanged.
    juce::String record (int address, int type, std::vector<int> data, int checksumError = 0)
    {
        return hexRecord (address, type, data, checksumError);
    }

    // Counts up from first and wraps after 0xff, so a byte's value tells its place: bytes (4,
    // 0x10) gives 0x10, 0x11, 0x12, 0x13.
    std::vector<int> bytes (int count, int first)
    {
        std::vector<int> out;

        for (int i = 0; i < count; ++i)
            out.push_back ((first + i) & 0xff);

        return out;
    }

    // No data, address 0, type 01: the checksum is FF because 0x01 + 0xff = 0x100, which is 0 in
    // the low byte. The digits have to be upper case, as a row with a lower-case ff is refused
    // below.
    const juce::String eof { ":00000001FF\r\n" };

    using Segments = std::vector<std::pair<juce::uint32, std::vector<juce::uint8>>>;

    Segments segmentsOf (const IntelHexReader& reader)
    {
        Segments out;
        reader.forEachSegment ([&] (juce::uint32 address, const juce::uint8* data, juce::uint32 size)
        {
            out.push_back ({ address, std::vector<juce::uint8> (data, data + size) });
        });
        return out;
    }

    // Address and size of every segment.
    std::vector<std::pair<juce::uint32, size_t>> layoutOf (const IntelHexReader& reader)
    {
        std::vector<std::pair<juce::uint32, size_t>> out;

        for (const auto& [address, data] : segmentsOf (reader))
            out.push_back ({ address, data.size() });

        return out;
    }

    // The converted text is gone when this returns, while the tests read segments afterwards, so
    // they depend on the reader holding its own copy of the data.
    bool parseText (IntelHexReader& reader, const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        return reader.parse (utf8.data(), utf8.size());
    }
}

TEST (IntelHexReader, ReadsTheLayoutOfEachCase)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool ok;
        std::vector<std::pair<juce::uint32, size_t>> layout;
    };

    // A type 04 payload gives the upper 16 address bits: after 08 00, the records at 0 and 0x10
    // land at 0x08000000 and 0x08000010, touch and become 32 bytes, while 0x100 leaves a gap and
    // opens a new segment. In the row with the taken address, the first 16 bytes at 0x20 stay
    // alone: the record at 0x30 would touch their end, but it continues the dropped one and goes
    // with it.
    const Case cases[] = {
        { "two records join under type 04, a third starts its own segment",
          record (0, 4, { 0x08, 0x00 }) + record (0, 0, bytes (16, 0)) + record (0x10, 0, bytes (16, 16))
              + record (0x100, 0, bytes (4, 0)) + eof,
          true, { { 0x08000000, 32 }, { 0x08000100, 4 } } },
        { "a record at the end of an earlier segment extends it",
          record (0, 0, bytes (16, 0)) + record (0x100, 0, bytes (16, 0)) + record (0x10, 0, bytes (8, 0)) + eof,
          true, { { 0, 24 }, { 0x100, 16 } } },
        { "a second start at a taken address is dropped with what continues it",
          record (0x20, 0, bytes (16, 0)) + record (0x20, 0, bytes (16, 0x80)) + record (0x30, 0, bytes (16, 0x90))
              + record (0x200, 0, bytes (2, 0)) + eof,
          true, { { 0x20, 16 }, { 0x200, 2 } } },
        { "a zero type 02 changes no address",
          record (0, 4, { 0x00, 0x01 }) + record (0, 2, { 0x00, 0x00 }) + record (0x1000, 0, bytes (4, 0)) + eof,
          true, { { 0x00011000, 4 } } },
        { "text, blanks and line ends between records are skipped",
          "\r\n" + record (0, 0, bytes (4, 0)).trimEnd() + "  junk\n\n" + record (4, 0, bytes (4, 4)) + "tail" + eof + "after",
          false, {} },
        { "a type 01 other than the end record is read on",
          record (0, 0, bytes (4, 0)) + record (0, 1, { 0x12 }) + record (4, 0, bytes (4, 4)) + eof,
          true, { { 0, 8 } } },
        { "the highest address is fine",
          record (0, 4, { 0xff, 0xff }) + record (0xfff0, 0, bytes (16, 0)) + eof,
          true, { { 0xfffffff0, 16 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IntelHexReader reader;
        const auto ok = parseText (reader, c.text);

        // This row is picked by the start of its name, so renaming it would skip the second parse
        // below without any test failing.
        if (juce::String (c.name).startsWith ("text, blanks"))
        {
            // The leading line end means the data does not begin with ":": refused; the same
            // records without it parse.
            EXPECT_FALSE (ok);
            IntelHexReader again;
            // Keeps the colon itself and cuts only what precedes it. The records at 0 and 4 then
            // join into 8 bytes across the junk between them.
            EXPECT_TRUE (parseText (again, c.text.fromFirstOccurrenceOf (":", true, false)));
            EXPECT_EQ (layoutOf (again), (std::vector<std::pair<juce::uint32, size_t>> { { 0, 8 } }));
            continue;
        }

        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (layoutOf (reader), c.layout);
    }
}

TEST (IntelHexReader, RefusesBadInputKeepingWhatWasReadBefore)
{
    // Rows that begin with this record expect one segment, as a failed parse leaves in the reader
    // what it took in before the bad record. The return value, not the segment count, therefore
    // tells whether an image is complete.
    const auto good = record (0, 0, bytes (16, 0));

    struct Case { const char* name; juce::String text; size_t segmentsKept; };
    // Each bad row is meant to fail for one reason. The G replaces a 0, so the checksum would
    // still fit if it were read as 0, and the unknown type has a correct checksum. In the last row
    // the data starts at 0xfffffff8, where 16 bytes would run 8 past the 32-bit range; the 16
    // bytes at 0xfffffff0 in the test above end exactly on it.
    const Case cases[] = {
        { "empty",                          "", 0 },
        { "no leading colon",               " " + good + eof, 0 },
        { "end record with lower-case ff",  good + ":00000001ff\r\n", 1 },
        { "no end record",                  good, 1 },
        { "wrong checksum",                 good + record (0x10, 0, bytes (16, 0), 1) + eof, 1 },
        { "record cut short",               good + ":1000100000", 1 },
        { "data shorter than its count",    good + ":10001000000102", 1 },
        { "non-hex digit in the data",      good + record (0x10, 0, bytes (16, 0)).replace (":1000100000", ":10001000G0") + eof, 1 },
        { "non-hex digit in the count",     good + ":1G00100000" + eof, 1 },
        { "unknown record type",            good + record (0, 6, { 1, 2 }) + eof, 1 },
        { "non-zero type 02",               good + record (0, 2, { 0x10, 0x00 }) + record (0x20, 0, bytes (4, 0)) + eof, 1 },
        { "type 04 without its payload",    good + record (0, 4, {}) + eof, 1 },
        { "data past 0xFFFFFFFF",           good + record (0, 4, { 0xff, 0xff }) + record (0xfff8, 0, bytes (16, 0)) + eof, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IntelHexReader reader;
        EXPECT_FALSE (parseText (reader, c.text));
        EXPECT_EQ (reader.getNumSegments(), c.segmentsKept);
    }
}

TEST (IntelHexReader, KeepsTheAddressRecordsAndStartsEmptyAgain)
{
    IntelHexReader reader;
    // Payload bytes come most significant first: 12 34 56 78 is read as 0x12345678, and 08 00 01
    // 89 as 0x08000189.
    ASSERT_TRUE (parseText (reader, record (0, 4, { 0x08, 0x00 }) + record (0, 3, { 0x12, 0x34, 0x56, 0x78 })
                                        + record (0, 5, { 0x08, 0x00, 0x01, 0x89 }) + record (0, 0, bytes (4, 0)) + eof));
    EXPECT_EQ (reader.getExtendedLinearAddress(), 0x0800);
    EXPECT_EQ (reader.getStartSegmentAddress(), 0x12345678u);
    EXPECT_EQ (reader.getStartLinearAddress(), 0x08000189u);

    // The same reader is used again on purpose: an upper half left over from the first image would
    // put this segment at 0x08000040 instead of 0x40.
    ASSERT_TRUE (parseText (reader, record (0x40, 0, bytes (2, 0)) + eof));
    EXPECT_EQ (layoutOf (reader), (std::vector<std::pair<juce::uint32, size_t>> { { 0x40, 2 } }));
    EXPECT_EQ (reader.getExtendedLinearAddress(), 0);
    EXPECT_EQ (reader.getStartLinearAddress(), 0u);
}

TEST (IntelHexReader, ReadsBytesFromOneSegmentOnly)
{
    IntelHexReader reader;
    // The first two records touch at 0x20 and form one segment from 0x10 to 0x2f; the third covers
    // 0x40 to 0x43. Every byte equals its own address, so the expected lists can be read as
    // addresses.
    ASSERT_TRUE (parseText (reader, record (0x10, 0, bytes (16, 0x10)) + record (0x20, 0, bytes (16, 0x20)).replace (":10002000", ":10002000")
                                        + record (0x40, 0, bytes (4, 0x40)) + eof));

    struct Case { juce::uint32 address; size_t max; std::vector<juce::uint8> want; };
    // A read stops at the end of its segment and may return fewer bytes than asked for: 0x42 with
    // a maximum of 10 gives two. A start outside a segment gives nothing, even at 0x0f or 0x3f,
    // where the next byte would be inside one.
    const Case cases[] = {
        { 0x10, 4,  { 0x10, 0x11, 0x12, 0x13 } },
        { 0x2e, 4,  { 0x2e, 0x2f } },               // the segment ends there
        { 0x30, 4,  {} },                           // in the gap
        { 0x3f, 4,  {} },
        { 0x42, 10, { 0x42, 0x43 } },
        { 0x0f, 1,  {} },
        { 0x44, 1,  {} },
        { 0x10, 0,  {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (reader.readBytes (c.address, c.max), c.want) << std::hex << c.address;
}

TEST (IntelHexReader, AgreesWithAnIndependentWriterIntelhexAndSrecCat)
{
    test::ScopedTestFolder folder;

    for (const int seed : { 1, 2, 3 })
    {
        SCOPED_TRACE (seed);
        const auto hex = folder.get().getChildFile ("image" + juce::String (seed) + ".hex");
        const auto json = hex.withFileExtension ("json");
        // One run writes both the image and the JSON list of segments that the reader has to
        // arrive at.
        const auto made = test::runPython ({ SOLVANE_TESTS_DIR "/firmware/make_hex.py", hex.getFullPathName(), json.getFullPathName(), juce::String (seed) });
        ASSERT_EQ (made.exitCode, 0) << made.output;

        juce::MemoryBlock text;
        ASSERT_TRUE (hex.loadFileAsData (text));
        IntelHexReader reader;
        ASSERT_TRUE (reader.parse (text));

        Segments want;
        const auto parsed = juce::JSON::parse (json);

        for (const auto& segment : *parsed.getArray())
        {
            juce::MemoryBlock data;
            data.loadFromHexString (segment["bytes"].toString());
            // The address goes through a 64-bit integer because one above 0x7fffffff does not fit
            // the signed 32-bit conversion.
            want.push_back ({ (juce::uint32) (juce::int64) segment["address"],
                              std::vector<juce::uint8> ((const juce::uint8*) data.getData(), (const juce::uint8*) data.getData() + data.getSize()) });
        }

        EXPECT_EQ (segmentsOf (reader), want);

        if (test::runPython ({ "-c", "import intelhex" }).exitCode == 0)
        {
            const auto checked = test::runPython ({ SOLVANE_TESTS_DIR "/firmware/make_hex.py", "check", hex.getFullPathName(), json.getFullPathName() });
            EXPECT_EQ (checked.exitCode, 0) << checked.output;
        }
        else
        {
            std::cout << "python3-intelhex is not installed: its comparison is skipped\n";
        }

        if (test::runProcess ({ "sh", "-c", "command -v srec_cat" }).exitCode == 0)
        {
            // srec_cat fills the gaps with 0xFF over the image's own range, then moves the whole
            // (the parentheses) down to the lowest address.
            const auto binary = hex.withFileExtension ("bin");
            // The offset is minus the first segment's address, so that segment has to be the
            // lowest. Without the shift the binary would start at address 0 and carry everything
            // below the image as well.
            ASSERT_EQ (test::runProcess ({ "srec_cat", "(", hex.getFullPathName(), "-intel", "-fill", "0xFF", "-over", hex.getFullPathName(), "-intel", ")",
                                           "-offset", "-" + juce::String (want.front().first), "-o", binary.getFullPathName(), "-binary" }).exitCode, 0);
            juce::MemoryBlock flat;
            ASSERT_TRUE (binary.loadFileAsData (flat));

            std::vector<juce::uint8> mine;
            for (const auto& [address, data] : want)
            {
                // Pads with 0xff up to the segment's distance from the first one: 16 bytes at
                // 0x100 followed by a segment at 0x120 are resized to 32 before the new data is
                // added. The segments must come in ascending order, or this would cut bytes off.
                mine.resize (address - want.front().first, 0xff);
                mine.insert (mine.end(), data.begin(), data.end());
            }

            EXPECT_EQ (std::vector<juce::uint8> ((const juce::uint8*) flat.getData(), (const juce::uint8*) flat.getData() + flat.getSize()), mine);
        }
        else
        {
            std::cout << "srec_cat is not installed (srecord): its comparison is skipped\n";
        }
    }
}
