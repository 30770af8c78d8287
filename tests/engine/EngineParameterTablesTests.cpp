/*
 * Checks the engine's parameter tables, the layout of the kit record and the default records
 * against values written out by hand in the tests. A table has one row for each byte of a block,
 * so a row's index is also its byte offset, and a reserved row stands for a byte without a
 * parameter. Expected ranges are lists of optionals in the same order, where an empty one means
 * reserved. The later tests build on this: they find rows by id, test whole blocks against the
 * tables, and add row numbers to block offsets to reach single bytes of the kit.
 */
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/KitRecordLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace
{
    // Both ends belong to the range. A negative minimum means that the byte is read as signed.
    struct Range { int minimum, maximum; };

    /** The SynthPatch ranges as the layout states them: reserved bytes, and every named byte 0 to 255
        except the listed groups. Generated here independently of the table rows. */
    std::vector<std::optional<Range>> expectedSynthRanges()
    {
        // Starts with all 128 bytes as 0 to 255, then empties the reserved ones, then narrows the
        // exceptions. The steps must keep this order, as each one overwrites what was there
        // before.
        std::vector<std::optional<Range>> ranges (128, Range { 0, 255 });

        // First and last byte of each run, both included. The runs hold 4, 12, 4, 5 and 4 bytes,
        // 29 in all, which leaves the 99 named bytes counted further down.
        const std::pair<int, int> reservedRuns[] { { 12, 15 }, { 56, 67 }, { 82, 85 }, { 88, 92 }, { 100, 103 } };

        for (auto [first, last] : reservedRuns)
            for (int i = first; i <= last; ++i)
                ranges[(size_t) i].reset();

        // Byte 93 is the one signed field that reaches -128; the others that take the full signed
        // span stop at -127.
        const std::map<int, Range> exceptions {
            { 0, { 0, 5 } }, { 1, { -2, 5 } }, { 2, { 1, 10 } }, { 5, { 1, 10 } },
            { 3, { -127, 127 } }, { 6, { -127, 127 } }, { 40, { -127, 127 } }, { 47, { -127, 127 } },
            { 54, { -127, 127 } }, { 79, { -127, 127 } }, { 81, { -127, 127 } },
            { 55, { 0, 7 } }, { 68, { 0, 1 } }, { 76, { 0, 1 } }, { 87, { 0, 1 } }, { 96, { 0, 1 } },
            { 69, { 0, 12 } }, { 93, { -128, 127 } },
        };

        for (const auto& [index, range] : exceptions)
            ranges[(size_t) index] = range;

        // Modulation: four sources of three (destination 0-14, weight -127-127) pairs from 104.
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 3; ++k)
            {
                // Six bytes for each source and two for each pair. The last pair, s = 3 and k = 2,
                // is at 126 with its weight at 127, which ends the patch exactly.
                const int destination = 104 + 6 * s + 2 * k;
                ranges[(size_t) destination] = Range { 0, 14 };
                ranges[(size_t) destination + 1] = Range { -127, 127 };
            }

        return ranges;
    }

    void expectRanges (EngineParameterTable table, const std::vector<std::optional<Range>>& expected, const char* name)
    {
        // Stops this call when the sizes differ, since the loop indexes expected by the table's
        // row numbers.
        ASSERT_EQ (table.size(), expected.size()) << name;

        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& row = table[i];
            EXPECT_EQ (row.scale, 1.0f) << name << " " << i;

            // A reserved row must look the same everywhere: an empty id and a range of 0 to 1.
            // That range doesn't permit a 1, though: the block test below expects a 1 in reserved
            // byte 12 to fail.
            if (! expected[i])
            {
                EXPECT_TRUE (row.isReserved()) << name << " " << i;
                EXPECT_STREQ (row.name, "-reserved") << name << " " << i;
                EXPECT_STREQ (row.id, "") << name << " " << i;
                EXPECT_EQ (row.minimum, 0) << name << " " << i;
                EXPECT_EQ (row.maximum, 1) << name << " " << i;
                // Skips the checks for named rows, which would read the empty optional.
                continue;
            }

            EXPECT_FALSE (row.isReserved()) << name << " " << i;
            EXPECT_STRNE (row.id, "") << name << " " << i;
            EXPECT_EQ (row.minimum, expected[i]->minimum) << name << " " << i << " " << row.id;
            EXPECT_EQ (row.maximum, expected[i]->maximum) << name << " " << i << " " << row.id;
        }
    }

    // Turns a braced list that mixes Range values and optionals into a vector. An entry's position
    // is its byte offset, so one left out shifts every entry after it.
    std::vector<std::optional<Range>> rangesOf (std::initializer_list<std::optional<Range>> rows)
    {
        return rows;
    }

    constexpr std::optional<Range> byteRange { Range { 0, 255 } };
    constexpr std::optional<Range> mode { Range { 0, 1 } };
    // Also used for signed bytes that aren't pans, such as byte 7 of the drum patch, the
    // modulationDetune read in the spot values.
    constexpr std::optional<Range> pan { Range { -127, 127 } };
    // Marks a reserved byte.
    constexpr std::optional<Range> none {};
}

TEST (EngineParameterTables, RowsCarryTheLayoutsRanges)
{
    expectRanges (EngineParameters::synthPatch, expectedSynthRanges(), "SynthPatch");

    // Here every byte starts as reserved and the named ones are filled in, the reverse of the
    // synth patch. Three parts of 4 bytes, 8 plain bytes and 4 with narrower ranges make 24 named
    // bytes.
    std::vector<std::optional<Range>> mix (52, none);
    for (int part = 0; part < 3; ++part)
    {
        // Parts are 8 bytes apart and use the first four, so bytes 4 to 7 of each stay reserved.
        mix[(size_t) 8 * part] = byteRange;
        mix[(size_t) 8 * part + 1] = pan;
        mix[(size_t) 8 * part + 2] = byteRange;
        mix[(size_t) 8 * part + 3] = byteRange;
    }
    for (int i : { 24, 25, 30, 31, 36, 39, 40, 45 })
        mix[(size_t) i] = byteRange;
    mix[28] = Range { 0, 127 };
    mix[29] = Range { 0, 200 };
    mix[32] = Range { 0, 9 };
    mix[37] = mode;
    expectRanges (EngineParameters::mixPatch, mix, "MixPatch");

    // 20 rows, 17 of them named. The length matters as much as the ranges, because the kit record
    // places its drums 20 bytes apart.
    expectRanges (EngineParameters::drumPatch, rangesOf ({ mode, byteRange, byteRange, Range { 0, 4 }, pan, byteRange,
                                                           Range { 1, 100 }, pan, byteRange, byteRange, byteRange, byteRange,
                                                           byteRange, byteRange, Range { 0, 9 }, Range { 0, 99 }, byteRange,
                                                           none, none, none }), "DrumPatch");

    // 28 rows with the reserved run in the middle, at 19 to 25, so the last two named bytes are 26
    // and 27.
    expectRanges (EngineParameters::sampleDrumPatch, rangesOf ({ mode, byteRange, byteRange, byteRange, Range { 0, 4 }, byteRange,
                                                                 pan, byteRange, byteRange, byteRange, byteRange, byteRange,
                                                                 byteRange, byteRange, byteRange, byteRange, byteRange, byteRange,
                                                                 byteRange, none, none, none, none, none, none, none,
                                                                 Range { 0, 9 }, Range { 0, 99 } }), "SampleDrumPatch");

    // Eight rows, the last two reserved.
    expectRanges (EngineParameters::drumMix, rangesOf ({ byteRange, pan, byteRange, Range { 0, 127 }, byteRange, byteRange, none, none }), "drum mix");

    // 16 rows, 11 of them named. Row 10 has the range 0 to 99, and the default kit uses its upper
    // end for cymbal 0.
    expectRanges (EngineParameters::cymbalPatch, rangesOf ({ mode, byteRange, byteRange, byteRange, byteRange, byteRange, byteRange,
                                                             byteRange, byteRange, Range { 0, 9 }, Range { 0, 99 },
                                                             none, none, none, none, none }), "CymbalPatch");

    expectRanges (EngineParameters::shakerPatch, rangesOf ({ mode, byteRange, byteRange, byteRange, byteRange, byteRange, byteRange,
                                                             none, none, none, none, none }), "ShakerPatch");

    expectRanges (EngineParameters::instrumentMix, rangesOf ({ byteRange, pan, byteRange, none }), "instrument mix");
}

// Parameters are looked up by id, so with a repeated id one of the two rows could not be reached.
// The same id in two different tables is allowed.
TEST (EngineParameterTables, IdsAreUniqueWithinEachTable)
{
    const std::pair<const char*, EngineParameterTable> tables[] {
        { "SynthPatch", EngineParameters::synthPatch }, { "MixPatch", EngineParameters::mixPatch },
        { "DrumPatch", EngineParameters::drumPatch }, { "SampleDrumPatch", EngineParameters::sampleDrumPatch },
        { "drum mix", EngineParameters::drumMix }, { "CymbalPatch", EngineParameters::cymbalPatch },
        { "ShakerPatch", EngineParameters::shakerPatch }, { "instrument mix", EngineParameters::instrumentMix },
    };

    for (const auto& [name, table] : tables)
    {
        // A new set for each table, so ids are compared only within it.
        std::set<std::string> ids;
        for (const auto& row : table)
        {
            // Reserved rows all have the same empty id and would count as duplicates.
            if (! row.isReserved())
            {
                EXPECT_TRUE (ids.insert (row.id).second) << name << " " << row.id;
            }
        }
    }

    // 99 named synth bytes; the kit's named fields: 23 per drum, 14 per cymbal, 10 for the shaker.
    const auto named = [] (EngineParameterTable table)
    {
        return std::count_if (table.begin(), table.end(), [] (const auto& row) { return ! row.isReserved(); });
    };
    EXPECT_EQ (named (EngineParameters::synthPatch), 99);
    EXPECT_EQ (named (EngineParameters::mixPatch), 24);      // no pre-delay byte in the engine's mixer
    // Drums: 17 patch rows, 6 mix rows and 1 byte that is in neither table make 24, times 5 is
    // 120. Cymbals: 11 and 3 make 14, times 3 is 42. The shaker has 7 and 3. Together 120 + 42 +
    // 10 = 172.
    EXPECT_EQ (5 * (named (EngineParameters::drumPatch) + named (EngineParameters::drumMix) + 1)
               + 3 * (named (EngineParameters::cymbalPatch) + named (EngineParameters::instrumentMix))
               + named (EngineParameters::shakerPatch) + named (EngineParameters::instrumentMix), 172);
}

TEST (EngineParameterTables, ParametersAreFoundByName)
{
    // A row of -1 means that the id isn't found.
    struct Case { EngineParameterTable table; const char* id; int row; };
    // The last weight is row 104 + 6 * 3 + 2 * 2 + 1 = 127. The final two cases use the texts that
    // reserved rows carry as id and name; neither may lead to such a row.
    const Case cases[] {
        { EngineParameters::synthPatch, "synthMode", 0 },
        { EngineParameters::synthPatch, "filterCutoff", 77 },
        { EngineParameters::synthPatch, "modSource4_3Weight", 127 },
        { EngineParameters::mixPatch, "delayPatch_tempoSync", 32 },     // the device's mixer map has it at 35
        { EngineParameters::mixPatch, "reverbPatch_predelay", -1 },     // no engine byte at all
        { EngineParameters::mixPatch, "reverbLevel", 45 },
        { EngineParameters::sampleDrumPatch, "flamRate", 27 },
        { EngineParameters::synthPatch, "", -1 },
        { EngineParameters::synthPatch, "-reserved", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EngineParameters::findParameter (c.table, c.id), c.row) << c.id;
}

TEST (EngineParameterTables, RangeTestOfABlock)
{
    // auto makes a copy of the default patch, so each case changes one byte and leaves the shared
    // default as it is.
    const auto synthWith = [] (int index, int value)
    {
        auto bytes = EnginePatchDefaults::synthPatch();
        bytes[(size_t) index] = static_cast<uint8_t> (value);
        return bytes;
    };
    const auto mixWith = [] (int index, int value)
    {
        auto bytes = EnginePatchDefaults::mixPatch();
        bytes[(size_t) index] = static_cast<uint8_t> (value);
        return bytes;
    };

    // failingRow is the first row whose byte is out of range, or -1 when the whole block passes.
    struct Case { const char* name; EngineParameterTable table; std::vector<uint8_t> block; int failingRow; };
    // Patches and mixes are arrays of different sizes; as vectors they fit in one Case type.
    const auto v = [] (const auto& array) { return std::vector<uint8_t> (array.begin(), array.end()); };

    // Signed rows read the byte as two's complement, so 200 is 200 - 256 = -56 and lies within a
    // pan's range. The case with two bad bytes, 69 and 12, expects the lower one. In the short
    // block all ten zeros pass, so the result is 10, the first row with no byte.
    const Case cases[] {
        { "default synth",               EngineParameters::synthPatch, v (EnginePatchDefaults::synthPatch()), -1 },
        { "reserved byte 12 set",        EngineParameters::synthPatch, v (synthWith (12, 1)), 12 },
        { "detune 0x81 is -127",         EngineParameters::synthPatch, v (synthWith (3, 0x81)), -1 },
        { "detune 0x80 is -128",         EngineParameters::synthPatch, v (synthWith (3, 0x80)), 3 },
        { "level accepts -128",          EngineParameters::synthPatch, v (synthWith (93, 0x80)), -1 },
        { "multiplier 0",                EngineParameters::synthPatch, v (synthWith (2, 0)), 2 },
        { "first failure ends the test", EngineParameters::synthPatch, [&] { auto b = synthWith (69, 13); b[12] = 1; return v (b); }(), 12 },
        { "tempo sync 9",                EngineParameters::mixPatch,   v (mixWith (32, 9)), -1 },
        { "tempo sync 10",               EngineParameters::mixPatch,   v (mixWith (32, 10)), 32 },
        { "pan 200 reads -56",           EngineParameters::mixPatch,   v (mixWith (1, 200)), -1 },
        { "short block",                 EngineParameters::mixPatch,   std::vector<uint8_t> (10, 0), 10 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (EngineParameters::firstFailingRow (c.table, c.block), c.failingRow) << c.name;
        // The two functions must agree: a block is in range exactly when no failing row is found.
        EXPECT_EQ (EngineParameters::isBlockInRange (c.table, c.block), c.failingRow < 0) << c.name;
    }
}

TEST (KitRecordLayout, BlocksTileTheRecord)
{
    // The layout as a list of (first byte, size) for every block, notes, MIDI notes and priorities.
    std::vector<std::pair<int, int>> expected;
    // Each line starts where the one before ends: 5 * 20 = 100, 100 + 5 * 8 = 140, 140 + 5 = 145,
    // and so on to 863 + 40 = 903, the size of the record.
    for (int d = 0; d < 5; ++d)   expected.push_back ({ 20 * d, 20 });
    for (int d = 0; d < 5; ++d)   expected.push_back ({ 100 + 8 * d, 8 });
    expected.push_back ({ 140, 5 });
    for (int c = 0; c < 3; ++c)   expected.push_back ({ 145 + 16 * c, 16 });
    for (int c = 0; c < 3; ++c)   expected.push_back ({ 193 + 4 * c, 4 });
    expected.push_back ({ 205, 12 });
    expected.push_back ({ 217, 4 });
    for (int k = 0; k < 16; ++k)  expected.push_back ({ 221 + 28 * k, 28 });
    for (int k = 0; k < 16; ++k)  expected.push_back ({ 669 + 8 * k, 8 });
    expected.push_back ({ 797, 16 });
    expected.push_back ({ 813, 25 });
    expected.push_back ({ 838, 25 });
    expected.push_back ({ 863, 40 });

    // What the code's layout says, block by block, with the per-instrument bytes added.
    std::vector<std::pair<int, int>> actual;
    // A table has one row per byte, so its row count is the block's size in bytes.
    for (const auto& block : KitRecordLayout::blocks())
        actual.push_back ({ block.offset, (int) block.table.size() });
    // Notes, MIDI notes and priorities are plain arrays with one byte per instrument and aren't
    // among blocks(), so they are added by hand, as is the undescribed tail.
    actual.push_back ({ KitRecordLayout::drumNote (0), KitRecordLayout::numSynthDrums });
    actual.push_back ({ KitRecordLayout::sampleDrumNote (0), KitRecordLayout::numSampleDrums });
    actual.push_back ({ KitRecordLayout::midiNote (0), KitRecordLayout::numInstruments });
    actual.push_back ({ KitRecordLayout::priority (0), KitRecordLayout::numInstruments });
    actual.push_back ({ KitRecordLayout::firstUndescribedByte, KitRecordLayout::size - KitRecordLayout::firstUndescribedByte });

    // Sorting by offset makes the comparison independent of the order in which blocks() lists
    // them. The walk below needs the sorted order too.
    std::sort (expected.begin(), expected.end());
    std::sort (actual.begin(), actual.end());
    EXPECT_EQ (actual, expected);

    // Together they cover every byte exactly once.
    int next = 0;
    for (const auto& [first, size] : actual)
    {
        // A gap makes first larger than next, and an overlap makes it smaller, so equality rules
        // out both.
        EXPECT_EQ (first, next);
        next = first + size;
    }
    EXPECT_EQ (next, KitRecordLayout::size);

    // Instruments are numbered drums 0 to 4, cymbals 5 to 7, shaker 8, then sample drums from 9,
    // 25 in all. So the shaker's MIDI note is at 813 + 8 = 821 and the first sample drum's
    // priority at 838 + 9 = 847.
    EXPECT_EQ (KitRecordLayout::midiNote (KitRecordLayout::shakerInstrument), 821);
    EXPECT_EQ (KitRecordLayout::priority (KitRecordLayout::firstSampleDrumInstrument), 847);
    // A block's offset plus a row number gives the byte in the record: 100 + 8 * 2 + 1 = 117.
    EXPECT_EQ (KitRecordLayout::drumMix (2) + EngineParameters::findParameter (EngineParameters::drumMix, "pan"), 117);
    EXPECT_EQ (KitRecordLayout::shakerMix + EngineParameters::findParameter (EngineParameters::instrumentMix, "fx"), 219);
}

TEST (EnginePatchDefaults, DefaultRecordsPassTheirRangeTests)
{
    EXPECT_TRUE (EngineParameters::isBlockInRange (EngineParameters::synthPatch, EnginePatchDefaults::synthPatch()));
    // The sample patch has the same layout as the synth patch and is tested with the same table.
    EXPECT_TRUE (EngineParameters::isBlockInRange (EngineParameters::synthPatch, EnginePatchDefaults::samplePatch()));
    EXPECT_TRUE (EngineParameters::isBlockInRange (EngineParameters::mixPatch, EnginePatchDefaults::mixPatch()));

    const auto& kit = EnginePatchDefaults::kitRecord();
    // Each block is cut out of the record with exactly its table's length, because a shorter span
    // would fail at its first missing row.
    for (const auto& block : KitRecordLayout::blocks())
        EXPECT_TRUE (EngineParameters::isBlockInRange (block.table, std::span (kit).subspan ((size_t) block.offset, block.table.size())))
            << block.instrumentType << " " << block.index << (block.isMix ? " mix" : "");

    // No table describes these last bytes, so the range tests above can't reach them. They are
    // expected to be 0.
    for (size_t i = KitRecordLayout::firstUndescribedByte; i < kit.size(); ++i)
        EXPECT_EQ (kit[i], 0) << i;
}

TEST (EnginePatchDefaults, SpotValues)
{
    const auto& synth = EnginePatchDefaults::synthPatch();
    const auto& mix = EnginePatchDefaults::mixPatch();
    const auto& kit = EnginePatchDefaults::kitRecord();
    const auto& sample = EnginePatchDefaults::samplePatch();

    // value is an int, so bytes that hold signed fields are cast to int8_t first. Without the
    // cast, -40 would be read as 216.
    struct Case { const char* name; int value; int expected; };
    // Kit indexes are spelled out as block start plus row: drum 2 starts at 20 * 2 = 40, and row
    // 18 of sample drum 15 is at 221 + 28 * 15 + 18 = 659. Together the cases touch most kinds of
    // block, so a default that has moved by a byte is likely to show.
    const Case cases[] {
        { "synth osc1Mix",              synth[4], 62 },
        { "synth ringMod",              synth[8], 146 },
        { "synth modSource3_3Weight",   static_cast<int8_t> (synth[121]), -40 },
        { "synth byte 0",               synth[0], 0 },
        { "mix partMixes0_fxA",         mix[2], 129 },
        { "mix delayPatch_time",        mix[28], 72 },
        { "mix reverbLevel",            mix[45], 149 },
        { "kit drum 2 modulationDetune", static_cast<int8_t> (kit[40 + 7]), -127 },
        { "kit drum 2 pan",             static_cast<int8_t> (kit[117]), -14 },
        { "kit drum 4 note",            kit[144], 50 },
        { "kit cymbal 1 pan",           static_cast<int8_t> (kit[193 + 4 + 1]), -37 },
        { "kit cymbal 0 flamRate",      kit[145 + 10], 99 },
        { "kit shaker decay",           kit[211], 137 },
        { "kit shaker fx",              kit[219], 144 },
        { "kit sample drum 15 hold",    kit[221 + 28 * 15 + 18], 255 },
        { "kit sample drum 3 level",    kit[669 + 8 * 3], 200 },
        { "kit sample drum 0 note",     kit[797], 48 },
        { "kit MIDI note of the shaker", kit[821], 70 },
        { "kit last MIDI note",         kit[837], 59 },
        { "kit priority 24",            kit[862], 24 },
        { "sample synthMode",           sample[0], 4 },
        { "sample modSource3_1Weight",  sample[117], 35 },
        { "sample ampEnvSustainVelocity", sample[38], 224 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.value, c.expected) << c.name;
}
