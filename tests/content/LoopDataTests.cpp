/*
 * Tests the loop data wrapper and the fixed-size byte record that carries its numbers.
 * KiruLoopData reads and writes properties of a ValueTree, keeps the checksum as hexadecimal text,
 * and calls its callbacks for changes made by others. LoopMetadataRecord decodes bytes, stores
 * them into a loop and builds them again from a loop. Much of the detail concerns conversion:
 * short input, odd checksum text and bar counts that exceed sixteen bits.
 */
#include "content/KiruLoopData.h"
#include "content/LoopMetadataRecord.h"

#include <gtest/gtest.h>

using Ids = KiruLoopData::Ids;

TEST (KiruLoopData, NewTreeHoldsTheDefaultsInOrder)
{
    auto tree = KiruLoopData::createDefaultTree();

    ASSERT_TRUE (tree.hasType (Ids::treeType));
    EXPECT_FALSE (tree.getParent().isValid());

    const juce::Identifier expectedOrder[] { Ids::writeIndex, Ids::recordStartTime, Ids::recordStopTime,
                                             Ids::lastEventTime, Ids::nBars, Ids::eventData, Ids::eventDataCrc };
    // Ends the test on a wrong count, because the loop below asks for seven names by index.
    ASSERT_EQ (tree.getNumProperties(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (tree.getPropertyName (i), expectedOrder[i]);

    KiruLoopData loop;
    loop.attachExisting (tree);
    EXPECT_EQ (loop.getWriteIndex(), 0);
    EXPECT_EQ (loop.getNBars(), 0);
    EXPECT_EQ (loop.getEventData(), "");
    // This exact text marks a loop without a checksum, which is why isEventDataCrcSet is false on
    // the next line.
    EXPECT_EQ (tree[Ids::eventDataCrc].toString(), "ffffffff");
    EXPECT_FALSE (loop.isEventDataCrcSet());
}

TEST (KiruLoopData, ChecksumIsWrittenAsShortLowerCaseHex)
{
    struct Case { uint32_t crc; const char* text; };
    const Case cases[] {
        { 0u,          "0" },
        { 0xABCDu,     "abcd" },
        { 0xFu,        "f" },
        { 0x10000000u, "10000000" },
        { 0xFFFFFFFFu, "ffffffff" },
    };

    for (const auto& c : cases)
    {
        KiruLoopData loop;
        // Attaching to an invalid tree makes the loop create its own, so the setter below has
        // somewhere to write.
        loop.attachOrCreate ({});
        loop.setEventDataCrc (c.crc);

        // Leading zeros are not written: 0xABCD becomes four digits, not eight.
        EXPECT_EQ (loop.getTree()[Ids::eventDataCrc].toString(), c.text);
        EXPECT_EQ (loop.getEventDataCrc(), c.crc) << c.text;
    }
}

TEST (KiruLoopData, ChecksumTextIsReadDigitByDigit)
{
    // The value and the set state are listed separately because they are decided differently: the
    // value comes from the hex digits, the state from the exact text. So "xyz" has no digits and
    // reads as 0, yet counts as set.
    struct Case { const char* text; uint32_t crc; bool isSet; };
    const Case cases[] {
        { "ffffffff",  0xFFFFFFFFu, false },
        { "FFFFFFFF",  0xFFFFFFFFu, true },     // same value, but only the exact text means "no loop"
        { "",          0u,          true },
        { "12 3x4",    0x1234u,     true },     // other characters are skipped
        { "123456789", 0x23456789u, true },     // only the last eight digits count
        { "xyz",       0u,          true },
    };

    for (const auto& c : cases)
    {
        auto tree = KiruLoopData::createDefaultTree();
        // Written straight to the tree, because setEventDataCrc could not produce upper case,
        // spaces or a ninth digit.
        tree.setProperty (Ids::eventDataCrc, c.text, nullptr);

        KiruLoopData loop;
        loop.attachExisting (tree);
        EXPECT_EQ (loop.getEventDataCrc(), c.crc) << c.text;
        EXPECT_EQ (loop.isEventDataCrcSet(), c.isSet) << c.text;
    }
}

TEST (KiruLoopData, OwnSettersAreHeardByOthersOnly)
{
    auto tree = KiruLoopData::createDefaultTree();
    // Two wrappers on one tree: a wrapper stays silent about its own write, and the other one
    // reports it.
    KiruLoopData writer, other;
    writer.attachExisting (tree);
    other.attachExisting (tree);

    int writerHeard = 0;
    std::vector<int> otherHeard;
    writer.onWriteIndexChanged = [&] (int) { ++writerHeard; };
    other.onWriteIndexChanged = [&] (int value) { otherHeard.push_back (value); };

    writer.setWriteIndex (3);
    writer.setWriteIndex (3);      // unchanged: nobody hears it
    other.setWriteIndex (4);       // the other wrapper's own write: the writer hears it

    // The other wrapper hears the first 3 but not the repeat, nor its own 4. The writer hears that
    // 4 alone, so its count is 1.
    EXPECT_EQ (otherHeard, std::vector<int> { 3 });
    EXPECT_EQ (writerHeard, 1);
}

TEST (KiruLoopData, CallbacksReceiveTheValuesReadBack)
{
    auto tree = KiruLoopData::createDefaultTree();
    KiruLoopData listener;
    listener.attachExisting (tree);

    // The callbacks append to one shared list, so the comparison at the end also checks that they
    // run in the order of the writes.
    std::vector<juce::String> heard;
    listener.onRecordStartTimeChanged = [&] (int v)           { heard.push_back ("start " + juce::String (v)); };
    listener.onRecordStopTimeChanged  = [&] (int v)           { heard.push_back ("stop " + juce::String (v)); };
    listener.onLastEventTimeChanged   = [&] (int v)           { heard.push_back ("last " + juce::String (v)); };
    listener.onNBarsChanged           = [&] (uint16_t v)      { heard.push_back ("bars " + juce::String (v)); };
    listener.onEventDataChanged       = [&] (const juce::String& v) { heard.push_back ("data " + v); };
    // Widening to 64 bits keeps a checksum with its top bit set from being treated as negative
    // when printed.
    listener.onEventDataCrcChanged    = [&] (uint32_t v)      { heard.push_back ("crc " + juce::String::toHexString ((juce::int64) v)); };

    // The writes go to the tree directly, since the listener's own setters would not trigger its
    // callbacks.
    tree.setProperty (Ids::recordStartTime, -5, nullptr);
    tree.setProperty (Ids::recordStopTime, 700, nullptr);
    tree.setProperty (Ids::lastEventTime, 650, nullptr);
    tree.setProperty (Ids::nBars, 65536 + 5, nullptr);        // only the low 16 bits reach the callback
    tree.setProperty (Ids::eventData, "AAEC", nullptr);
    tree.setProperty (Ids::eventDataCrc, "DEADbeef", nullptr);
    // A property the wrapper does not know must call none of the callbacks.
    tree.setProperty ("unrelated", 1, nullptr);

    EXPECT_EQ (heard, (std::vector<juce::String> { "start -5", "stop 700", "last 650", "bars 5", "data AAEC", "crc deadbeef" }));
}

TEST (KiruLoopData, BarsAreStoredZeroExtended)
{
    KiruLoopData loop;
    loop.attachOrCreate ({});
    loop.setNBars (65535);
    // With all sixteen bits set, a signed reading would give -1.
    EXPECT_EQ (loop.getNBars(), 65535);
}

TEST (LoopMetadataRecord, BytesAndTheLoopsValuesMapBothWays)
{
    using Bytes = std::vector<std::uint8_t>;
    struct Case { const char* name; Bytes bytes; int writeIndex, start, stop, last, bars; Bytes written; };
    // Four little-endian 32-bit values, a 16-bit bar count and two reserved bytes, 20 in all. For
    // example 00 01 00 00 is 256, four FF bytes are -1, and 08 01 is 0x0108 = 264.
    const Bytes full { 0x10, 0x00, 0x00, 0x00,   0x00, 0x01, 0x00, 0x00,   0x78, 0x56, 0x34, 0x12,
                       0xFF, 0xFF, 0xFF, 0xFF,   0x08, 0x01,   0xAA, 0xBB };
    Bytes zeroed = full;
    // The reserved AA BB does not survive the trip through a loop, so the written record has zeros
    // there.
    zeroed[18] = zeroed[19] = 0;
    const Bytes untilBars (full.begin(), full.begin() + 18);

    const Case cases[] {
        { "a whole record, the reserved bytes written 0",   full,      16, 256, 0x12345678, -1, 264, zeroed },
        { "an answer that ends after the bars",             untilBars, 16, 256, 0x12345678, -1, 264, zeroed },
        { "four bytes: the rest reads 0",                   { 7, 0, 0, 0 }, 7, 0, 0, 0, 0, { 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "nothing",                                        {},        0, 0, 0, 0, 0, Bytes (20, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // For the empty row data() may be null, so the size has to decide what is read.
        const auto record = LoopMetadataRecord::fromBytes (c.bytes.data(), c.bytes.size());

        KiruLoopData loop;
        loop.attachOrCreate ({});
        record.storeInto (loop);
        EXPECT_EQ (loop.getWriteIndex(), c.writeIndex);
        EXPECT_EQ (loop.getRecordStartTime(), c.start);
        EXPECT_EQ (loop.getRecordStopTime(), c.stop);
        EXPECT_EQ (loop.getLastEventTime(), c.last);
        EXPECT_EQ (loop.getNBars(), c.bars);

        // However short the input was, the record built from the loop has the full 20 bytes.
        EXPECT_EQ (LoopMetadataRecord::fromLoop (loop).toBytes(), c.written);
    }
}

TEST (LoopMetadataRecord, AMissingTreeReadsZeroAndBarsKeepTheirLowSixteenBits)
{
    // Never attached to a tree, so each value reads as 0.
    KiruLoopData unbound;
    EXPECT_EQ (LoopMetadataRecord::fromLoop (unbound).toBytes(), std::vector<std::uint8_t> (20, 0));

    juce::ValueTree tree (KiruLoopData::Ids::treeType);
    // The other properties are absent and read as 0. Of 0x12345 the low sixteen bits, 0x2345,
    // remain, stored low byte first as 45 23 at offsets 16 and 17.
    tree.setProperty (Ids::nBars, 0x12345, nullptr);
    KiruLoopData loop;
    loop.attachExisting (tree);
    const auto bytes = LoopMetadataRecord::fromLoop (loop).toBytes();
    EXPECT_EQ (bytes[16], 0x45);
    EXPECT_EQ (bytes[17], 0x23);
}
