/*
 * Pins down the binary layout of ModifierRecord and the conversions around it: base64 text to
 * fields and back, metric child nodes to slots, and numeric limits. Default and random records go
 * through list, decoder and encoder and must come back byte for byte, while a separate reader
 * confirms that the fields are taken from the right bytes. The remaining tests set single fields
 * or texts, often over marker values, so that a write that should not happen shows up.
 */
#include "RecordOracle.h"

#include "content/DefaultContent.h"
#include "content/ModifierEntry.h"
#include "content/ModifierList.h"
#include "content/ModifierRecord.h"

#include <gtest/gtest.h>

namespace
{
    // The same count and seed give the same bytes on each run, so a failing index can be
    // reproduced. nextInt (256) yields 0 to 255, so fields also receive values outside their usual
    // ranges.
    std::vector<std::vector<uint8_t>> randomRecords (int count, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<std::vector<uint8_t>> records;

        for (int n = 0; n < count; ++n)
        {
            std::vector<uint8_t> bytes (ModifierRecord::size);
            for (auto& b : bytes)
                b = static_cast<uint8_t> (random.nextInt (256));
            records.push_back (bytes);
        }

        return records;
    }
}

TEST (ModifierRecord, RoundTripThroughTheModelIsByteExact)
{
    std::vector<juce::String> texts = getDefaultModifierRecords (2);

    // Every byte of a modifier record is carried, so any bytes at all must come back.
    for (const auto& bytes : randomRecords (150, 424242))
        texts.push_back (test::base64Of (bytes));

    ModifierList list;
    list.attachOrCreate ({});
    // The order matters: the list first stores the texts untouched, then fromModifierData decodes
    // each entry and writes the record's text back into it. Without the decoding step the
    // comparison would just see the stored input again and prove nothing about the record.
    list.setFromModifierData (texts);
    list.forEachEntry ([] (juce::ValueTree entry) { ModifierEntry::fromModifierData (entry); });

    const auto back = list.getModifierData();
    ASSERT_EQ (back.size(), texts.size());

    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (back[i], texts[i]) << "record " << i;
}

TEST (ModifierRecord, ReaderAgreesWithTheIndependentReader)
{
    juce::StringArray texts;
    for (const auto& bytes : randomRecords (40, 5))
        texts.add (test::base64Of (bytes));

    // One call handles the whole batch, and results are matched to texts by position, so the size
    // check has to pass before anything is indexed.
    const auto oracle = test::runRecordOracle ("modifier", texts);
    ASSERT_EQ (oracle.size(), texts.size());

    // Copies an array into vector<int> whatever its element type, so that fields of differing
    // widths can be compared with what intsOf returns.
    const auto list = [] (const auto& array) { return std::vector<int> (array.begin(), array.end()); };

    for (int i = 0; i < texts.size(); ++i)
    {
        const auto r = ModifierRecord::fromBase64 (texts[i]);
        const auto& py = oracle[i];

        EXPECT_EQ (r.type, static_cast<int> (py["type"])) << i;
        EXPECT_EQ (list (r.sourceType), test::intsOf (py["sourceTypes"])) << i;
        EXPECT_EQ (list (r.sourceLength), test::intsOf (py["sourceLengths"])) << i;
        EXPECT_EQ (list (r.sourceStride), test::intsOf (py["sourceStrides"])) << i;
        EXPECT_EQ (list (r.sourceAux), test::intsOf (py["sourceAux"])) << i;
        EXPECT_EQ (list (r.sourceChain), test::intsOf (py["sourceChains"])) << i;
        EXPECT_EQ (list (r.sourcePriority), test::intsOf (py["sourcePriorities"])) << i;
        EXPECT_EQ (r.eventsInSource, static_cast<int> (py["eventsInSource"])) << i;
        EXPECT_EQ (r.eventsInPriority, static_cast<int> (py["eventsInPriority"])) << i;
        EXPECT_EQ (list (r.sourceGain), test::intsOf (py["sourceGains"])) << i;
        EXPECT_EQ (list (r.outCurve), test::intsOf (py["outCurves"])) << i;
        EXPECT_EQ (r.eventsInGain, static_cast<int> (py["eventsInGain"])) << i;
    }
}

TEST (ModifierRecord, ShortOrInvalidTextReadsMissingBytesAsZero)
{
    const auto chord = getDefaultModifierRecords (2).at (0);
    const auto chordBytes = test::bytesOf (chord);
    const std::vector<uint8_t> zeros (ModifierRecord::size, 0);

    auto newEntryBytes = test::bytesOf (defaultNewModifierEntryData());
    // The new-entry text is one byte short of a record, so a single zero completes it: 176 + 1
    // bytes.
    ASSERT_EQ (newEntryBytes.size(), 176u);
    newEntryBytes.push_back (0);

    struct Case { const char* name; juce::String text; std::vector<uint8_t> expected; };
    // The overlong text drops the last four characters, which are three bytes, and adds twelve,
    // which are nine bytes: 0, 0, 0, 1, 2, 3, 4, 5, 6. The three zeros refill the end of the
    // record, which is zero in the default chord record, and the six bytes beyond it are ignored.
    const Case cases[] {
        { "empty",                "",                              zeros },
        { "not base64",           "@@@@",                          zeros },
        { "176-byte entry data",  defaultNewModifierEntryData(),   newEntryBytes },
        { "cut at a bad char",    chord.substring (0, 40) + "*" + chord.substring (40), [&]
                                  {
                                      // Four base64 characters carry three bytes, so the 40 before
                                      // the bad character give 30. Decoding stops there: the valid
                                      // characters after it are not used and the rest stays zero.
                                      auto v = zeros;
                                      std::copy (chordBytes.begin(), chordBytes.begin() + 30, v.begin());
                                      return v;
                                  }() },
        { "longer than a record", chord.dropLastCharacters (4) + "AAAAAQIDBAUG", chordBytes },
    };

    // Encoding the record again exposes each byte as the reader took it, the zero-filled ones
    // included.
    for (const auto& c : cases)
        EXPECT_EQ (test::bytesOf (ModifierRecord::fromBase64 (c.text).toBase64()), c.expected) << c.name;
}

TEST (ModifierRecord, FreshRecordHasUnityGains)
{
    const ModifierRecord record;
    const auto bytes = test::bytesOf (record.toBase64());

    ASSERT_EQ (bytes.size(), ModifierRecord::size);

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Gains are two-byte words with the low byte first, so 1024 puts 0 in the first byte and 4
        // in the second. Four source gains take bytes 31 to 38, with high bytes at 32, 34, 36 and
        // 38; another gain has its high byte at 48. Adding a field ahead of these would shift the
        // positions.
        const bool gainHighByte = (i >= 31 && i <= 38 && i % 2 == 0) || i == 48;
        EXPECT_EQ (bytes[i], gainHighByte ? 4 : 0) << "byte " << i;     // 1024 is 0x0400
    }
}

TEST (ModifierRecord, SourceSetters)
{
    struct Case { const char* name; int index; int type; int length; };
    // Indexes 0, 1 and 2 select the MPE types 17, 9 and 1 and also set the length to 8. An index
    // outside that range has to leave both fields alone.
    const Case cases[] {
        { "MPE X", 0, 17, 8 },
        { "MPE Y", 1, 9,  8 },
        { "MPE Z", 2, 1,  8 },
        { "other", 5, 43, 3 },      // no change
        { "negative", -1, 43, 3 },
    };

    for (const auto& c : cases)
    {
        ModifierRecord record;
        // Marker values that differ from the MPE results, so an untouched slot can be told from a
        // written one.
        record.sourceType[1] = 43;
        record.sourceLength[1] = 3;
        record.setSourceType (1, c.index);

        EXPECT_EQ (record.sourceType[1], c.type) << c.name;
        EXPECT_EQ (record.sourceLength[1], c.length) << c.name;
    }

    ModifierRecord record;
    // Gains are scaled by 1024 and kept in a signed 16-bit word: 0.5 gives 512 and -0.25 gives
    // -256, while a huge value stops at 32767 and does not wrap.
    record.setSourceGain (0, 0.5f);
    record.setSourceGain (1, 1.0e9f);       // held to the word's range
    record.setSourceGain (2, -0.25f);
    record.setSourceGain (7, 2.0f);         // no such source: nothing written
    EXPECT_EQ (record.sourceGain[0], 512);
    EXPECT_EQ (record.sourceGain[1], 32767);
    EXPECT_EQ (record.sourceGain[2], -256);
    EXPECT_EQ (record.getSourceGain (0), 0.5f);
    // Reading a source that does not exist gives 0, not the unity gain of a fresh slot.
    EXPECT_EQ (record.getSourceGain (9), 0.0f);

    // The arguments are source, chain and priority. Type 43 is the modifier output with sub-index
    // 0.
    record.setSourceModifier (3, 2, 1);
    EXPECT_EQ (record.sourceType[3], 43);
    EXPECT_EQ (record.getSourceChain (3), 2);
    EXPECT_EQ (record.getSourcePriority (3), 1);
}

TEST (ModifierRecord, CountsStopAtTheFirstEmptySlot)
{
    struct Case { std::array<int32_t, 4> types; std::array<uint8_t, 2> outputs; int sources; int outs; };
    // Sources end at the first type 0 and outputs at the first length 0, so later slots do not
    // count even when filled: { 0, 9, 9, 9 } has no sources and { 0, 5 } no outputs. Full arrays
    // stop at 4 and 2.
    const Case cases[] {
        { { 17, 9, 0, 1 },  { 3, 0 }, 2, 1 },
        { { 0, 9, 9, 9 },   { 0, 5 }, 0, 0 },
        { { 1, 1, 1, 1 },   { 1, 1 }, 4, 2 },
    };

    for (const auto& c : cases)
    {
        ModifierRecord record;
        record.sourceType = c.types;
        record.outLength = c.outputs;
        EXPECT_EQ (record.numSources(), c.sources);
        EXPECT_EQ (record.numOutputs(), c.outs);
    }
}

TEST (ModifierRecord, MetricChildrenEncodeBackToTheirBytes)
{
    // A record whose sources and outputs the decoder writes out as children; encoding those
    // children into a fresh record gives the same source and output bytes.
    ModifierRecord original;
    // Two MPE sources stand around a modifier with sub-index 2, followed by an empty slot. The
    // decoder has to turn 45 into a text that parses back to 45 and not to plain 43; the gains
    // include a negative one for the same reason.
    original.sourceType = { 17, 45, 9, 0 };
    original.sourceLength = { 3, 4, 8, 0 };
    original.sourceStride = { 1, 2, 0, 0 };
    original.sourceChain = { 0, 1, 0, 0 };
    original.sourcePriority = { 0, 0, 0, 0 };
    original.sourceGain = { 512, 1024, -2048, 1024 };
    original.outLength = { 6, 2 };
    original.outStride = { 1, 3 };
    original.outCurve = { 0, 4 };

    juce::ValueTree tree (ModifierEntry::Ids::treeType);
    tree.setProperty (ModifierEntry::Ids::modifierData, original.toBase64(), nullptr);
    ModifierEntry::fromModifierData (tree);

    ModifierRecord encoded;
    // Separate counters are needed because both kinds of child share one parent; each kind fills
    // its own slots in the order the tree is walked.
    int sourceSlot = 0, outSlot = 0;

    for (const auto& child : tree)
    {
        if (child.hasType ("MetricSource"))
        {
            EXPECT_TRUE (encoded.setSourceFromMetricSource (sourceSlot++, child));
        }
        else if (child.hasType ("MetricOut"))
        {
            EXPECT_TRUE (encoded.setOutputFromMetricOut (outSlot++, child));
        }
    }

    EXPECT_EQ (sourceSlot, 3);
    EXPECT_EQ (outSlot, 2);

    // Compares the three used sources. The empty fourth slot produces no child, so nothing is
    // encoded for it.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (encoded.sourceType[(size_t) i], original.sourceType[(size_t) i]) << i;
        EXPECT_EQ (encoded.sourceLength[(size_t) i], original.sourceLength[(size_t) i]) << i;
        EXPECT_EQ (encoded.sourceStride[(size_t) i], original.sourceStride[(size_t) i]) << i;
        EXPECT_EQ (encoded.sourceChain[(size_t) i], original.sourceChain[(size_t) i]) << i;
        EXPECT_EQ (encoded.sourceGain[(size_t) i], original.sourceGain[(size_t) i]) << i;
    }

    EXPECT_EQ (encoded.outLength, original.outLength);
    EXPECT_EQ (encoded.outStride, original.outStride);
    EXPECT_EQ (encoded.outCurve, original.outCurve);

    // A fifth source or third output has no slot.
    EXPECT_FALSE (encoded.setSourceFromMetricSource (4, tree.getChild (0)));
    EXPECT_FALSE (encoded.setOutputFromMetricOut (2, tree.getChild (0)));
}

TEST (ModifierRecord, MetricSourceTextsEncode)
{
    struct Case { const char* type; const char* length; const char* gain; int storedType; int chain; int priority; int storedLength; int storedGain; };
    // Type "Unknown" keeps the preset 99 and length "Default", in either letter case, keeps the
    // preset 7, but length "x" is read as the number 0. "Modifier 3 0 3" is chain 3, priority 0
    // and sub-index 3, stored as type 43 + 3 = 46. A gain of 0.25 is stored as 256, and "default"
    // gives the unity value 1024.
    const Case cases[] {
        { "MPE Z",            "5",       "1",       1,  0, 0, 5, 1024 },
        { "Modifier 2 1",     "Default", "0.25",    43, 2, 1, 7, 256 },
        { "Modifier 3 0 3",   "default", "default", 46, 3, 0, 7, 1024 },
        { "Unknown",          "x",       "2",       99, 0, 0, 0, 2048 },
    };

    for (const auto& c : cases)
    {
        ModifierRecord record;
        record.sourceType[0] = 99;
        record.sourceLength[0] = 7;

        juce::ValueTree source ("MetricSource");
        source.setProperty ("type", c.type, nullptr);
        source.setProperty ("length", c.length, nullptr);
        source.setProperty ("gain", c.gain, nullptr);
        record.setSourceFromMetricSource (0, source);

        EXPECT_EQ (record.sourceType[0], c.storedType) << c.type;
        EXPECT_EQ (record.getSourceChain (0), c.chain) << c.type;
        EXPECT_EQ (record.getSourcePriority (0), c.priority) << c.type;
        EXPECT_EQ (record.getSourceLength (0), c.storedLength) << c.type;
        EXPECT_EQ (record.sourceGain[0], c.storedGain) << c.type;
    }
}

TEST (ModifierRecord, TypeNormalisation)
{
    // Types 1 and 2 pass through, and the other inputs tried, the negative one included, become 0.
    // Type 3 becomes 0 here although the decoder gives it a text of its own, so the result cannot
    // stand in for the stored type when texts are built.
    const std::pair<int, int> cases[] { { 1, 1 }, { 2, 2 }, { 0, 0 }, { 3, 0 }, { -1, 0 }, { 127, 0 } };

    for (auto [type, normal] : cases)
        EXPECT_EQ (normaliseModifierType (type), normal) << type;
}

TEST (ModifierRecord, ModifierOutputSourceTypesGiveTheModifierIndexAndTheirSubIndex)
{
    struct Case { int type, typeIndex, subIndex; };
    // Types 43 to 46 share type index 3 and differ by sub-index, which is the type minus 43: 45
    // gives 2. The neighbours 42 and 47 mark both ends of that range, with type index 4 and
    // sub-index 0.
    const Case cases[] { { 42, 4, 0 }, { 43, 3, 0 }, { 44, 3, 1 }, { 45, 3, 2 }, { 46, 3, 3 }, { 47, 4, 0 }, { 17, 0, 0 } };

    for (const auto& c : cases)
    {
        ModifierRecord record;
        record.sourceType[2] = c.type;
        EXPECT_EQ (record.sourceTypeIndex (2), c.typeIndex) << c.type;
        EXPECT_EQ (record.modifierSubIndex (2), c.subIndex) << c.type;
    }

    ModifierRecord outOfRange;
    // maxSources is one past the last slot; the accessor has to answer 0 there and not read beyond
    // the array.
    EXPECT_EQ (outOfRange.modifierSubIndex (ModifierRecord::maxSources), 0);
}
