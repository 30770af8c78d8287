/*
 * Checks the built-in seeker and modifier records by holding each base64 text against hand-listed
 * values, the C++ record classes and a separate reader called through test::runRecordOracle. The
 * seeker table at the top feeds two tests: one decodes its rows and encodes them back, the other
 * builds the expected list of each mode from row letters. The modifier tests cover which mode has
 * a chord modifier, what its bytes hold, and the shorter record given to new entries. With two
 * readers held to the same list, a wrong offset in one of them shows up as a disagreement.
 */
#include "RecordOracle.h"

#include "content/DefaultContent.h"
#include "content/ModifierRecord.h"
#include "content/SeekerRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    // The built-in seeker records and their listed fields. Unless a row says otherwise: chain,
    // priority and byte 5 are 0; the words are 0, 0, 32767, 0, 127 (auxiliary, input min, input
    // max, output min, output max); bytes 26 and 27 are 0.
    struct SeekerDefault
    {
        // The letter is a key for seekerText and a label in failure messages. It is not part of
        // the record.
        const char* letter;
        const char* text;
        // The separate reader is also asked for the first five of these. The two trigger values
        // are compared with SeekerRecord alone.
        int kind, source, inputLength, value, maxRate, triggerRule, triggerSource;
        // Same order as SeekerRecord::controllerFlags, written as 0 or 1 so that the separate
        // reader's integers can be compared with them directly.
        std::array<int, 3> flags;
        int auxWord14;
        std::array<int, 5> words;
        int auxByte27;
    };

    constexpr std::array<int, 5> plainWords { 0, 0, 32767, 0, 127 };
    // Differs from plainWords in the input minimum alone: -32767 instead of 0, which makes the
    // input range symmetrical about zero.
    constexpr std::array<int, 5> fullInput  { 0, -32767, 32767, 0, 127 };

    // Row C is the odd one out: it alone has a non-zero auxWord14 and its own words, with an
    // output range of 8147 to 8237, just 90 wide. A change to plainWords or fullInput alters what
    // several rows expect at once, but not row C.
    const SeekerDefault seekerDefaults[] {
        { "A", "AAEAAAgAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==", 0, 1,  8,   0,   0, 0, 0, { 0, 0, 0 }, 0,    plainWords, 0 },
        { "B", "AQEAAAgAgRQAAwEBAQEAAAAAAAD/fwAAfwAAAA==", 1, 1,  8,   129, 20, 3, 1, { 1, 1, 1 }, 0,    plainWords, 0 },
        { "C", "ARkAAAgAgBQAAwEBAQAAIEwdAYD/f9MfLSAAAA==", 1, 25, 8,   128, 20, 3, 1, { 1, 1, 0 }, 8192, { 7500, -32767, 32767, 8147, 8237 }, 0 },
        { "D", "AQkAAAgAShQAAwEBAQEAAAAAAYD/fwAAfwAAAA==", 1, 9,  8,   74,  20, 3, 1, { 1, 1, 1 }, 0,    fullInput,  0 },
        { "E", "AAkAAAEAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==", 0, 9,  1,   0,   0, 0, 0, { 0, 0, 0 }, 0,    plainWords, 0 },
        { "F", "ASgAAAEAcSgAAgAAAQEAAAAAAAD/fwAAfwAABA==", 1, 40, 1,   113, 40, 2, 0, { 0, 1, 1 }, 0,    plainWords, 4 },
        { "G", "ASYAAAEAcBkAAgAAAQEAAAAAAYD/fwAAfwAABA==", 1, 38, 1,   112, 25, 2, 0, { 0, 1, 1 }, 0,    fullInput,  4 },
        { "H", "ASkAAAEAAjIAAgAAAQEAAAAAAAD/fwAAfwAABA==", 1, 41, 1,   2,   50, 2, 0, { 0, 1, 1 }, 0,    plainWords, 4 },
        { "I", "ASMAAAEAARQAAgAAAQEAAAAAAAD/fwAAfwAABA==", 1, 35, 1,   1,   20, 2, 0, { 0, 1, 1 }, 0,    plainWords, 4 },
        { "J", "AAsAACAAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==", 0, 11, 32,  0,   0, 0, 0, { 0, 0, 0 }, 0,    plainWords, 0 },
        { "K", "AAoAAAEAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==", 0, 10, 1,   0,   0, 0, 0, { 0, 0, 0 }, 0,    plainWords, 0 },
    };

    // An unknown letter gives an empty string, which then sits in the expected list as an entry of
    // its own, so a mistyped letter shows up as a mismatch.
    juce::String seekerText (const char* letter)
    {
        // The juce::String wrapper makes this a comparison of characters. Comparing two const
        // char* values would compare their addresses.
        for (const auto& d : seekerDefaults)
            if (juce::String (d.letter) == letter)
                return d.text;

        return {};
    }

    // Keeps the order and number of the letters, because the caller compares the result with an
    // ordered list.
    std::vector<juce::String> seekerTexts (std::initializer_list<const char*> letters)
    {
        std::vector<juce::String> texts;
        for (auto* letter : letters)
            texts.push_back (seekerText (letter));
        return texts;
    }

    const char* const chordModifierText =
        "AgAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAQgAAAAEAAAAAAAAAAABAAEAIAAAAAAABwwQAAcMDwAHDA8ABAcQAAQHDAADBwwAAwz8AAQM+wADBwAAAwgAAAQHAAADBwAAAwcAAAQHAAAEBwAAAwcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
}

TEST (DefaultSeekerRecords, DecodeToTheListedFieldsAndEncodeBack)
{
    juce::StringArray texts;
    for (const auto& d : seekerDefaults)
        texts.add (d.text);

    // All texts go to the reader in one call, and result i is taken to belong to row i, so the
    // reader has to answer in the order it was given.
    const auto oracle = test::runRecordOracle ("seeker", texts);
    // ASSERT rather than EXPECT: with too few results the loop below would index past the end of
    // the reader's answer.
    ASSERT_EQ (oracle.size(), (int) std::size (seekerDefaults));

    for (int i = 0; i < (int) std::size (seekerDefaults); ++i)
    {
        const auto& d = seekerDefaults[i];
        const auto record = SeekerRecord::fromBase64 (d.text);
        const auto& py = oracle[i];

        EXPECT_EQ (record.kind, d.kind) << d.letter;
        EXPECT_EQ (record.source, d.source) << d.letter;
        EXPECT_EQ (record.getChain(), 0) << d.letter;
        EXPECT_EQ (record.getPriority(), 0) << d.letter;
        EXPECT_EQ (record.getInputLength(), d.inputLength) << d.letter;
        EXPECT_EQ (record.auxByte5, 0) << d.letter;
        EXPECT_EQ (record.getValue(), d.value) << d.letter;
        EXPECT_EQ (record.getMaxRate(), d.maxRate) << d.letter;
        EXPECT_EQ (record.triggerRule, d.triggerRule) << d.letter;
        EXPECT_EQ (record.triggerSource, d.triggerSource) << d.letter;
        EXPECT_EQ (record.auxWord14, d.auxWord14) << d.letter;
        EXPECT_FALSE (record.auxFlag26) << d.letter;
        EXPECT_EQ (record.auxByte27, d.auxByte27) << d.letter;

        // The flags are turned into 1 or 0 to match the table's integers, and the index in the
        // message tells which of the three differs.
        for (size_t f = 0; f < 3; ++f)
            EXPECT_EQ (record.controllerFlags[f] ? 1 : 0, d.flags[f]) << d.letter << " flag " << f;

        for (size_t w = 0; w < 5; ++w)
            EXPECT_EQ (record.words[w], d.words[w]) << d.letter << " word " << w;

        // The independent reader sees the same bytes.
        EXPECT_EQ (static_cast<int> (py["kind"]), d.kind) << d.letter;
        EXPECT_EQ (static_cast<int> (py["source"]), d.source) << d.letter;
        EXPECT_EQ (static_cast<int> (py["inputLength"]), d.inputLength) << d.letter;
        EXPECT_EQ (static_cast<int> (py["value"]), d.value) << d.letter;
        EXPECT_EQ (static_cast<int> (py["maxRate"]), d.maxRate) << d.letter;
        EXPECT_EQ (static_cast<int> (py["aux27"]), d.auxByte27) << d.letter;
        // Both sides become std::vector<int>, since the table holds a std::array and the two types
        // have no common equality.
        EXPECT_EQ (test::intsOf (py["words"]), std::vector<int> (d.words.begin(), d.words.end())) << d.letter;
        EXPECT_EQ (test::intsOf (py["flags"]), std::vector<int> (d.flags.begin(), d.flags.end())) << d.letter;

        // Encoding has to give back the very same characters, so a byte that the decoder dropped
        // or changed fails here even if no field check above looks at it.
        EXPECT_EQ (record.toBase64(), d.text) << d.letter;
    }
}

TEST (DefaultSeekerRecords, EachModeGetsItsListInDeviceOrder)
{
    // The vectors are compared element by element, so order counts as much as content. Row J
    // appears in mode 2 alone and row K in mode 0 alone. Modes 4 and -1 lie outside the range and
    // must give an empty list.
    const std::map<int, std::vector<juce::String>> expected {
        { 0, seekerTexts ({ "A", "E", "K", "H" }) },
        { 1, seekerTexts ({ "A", "C", "D", "B", "H", "I", "G", "E", "F" }) },
        { 2, seekerTexts ({ "J", "B", "D", "E", "H", "G", "I", "F" }) },
        { 3, seekerTexts ({ "A", "B", "C", "D", "E", "F", "G", "H", "I" }) },
        { 4, {} },
        { -1, {} },
    };

    for (const auto& [mode, texts] : expected)
        EXPECT_EQ (getDefaultSeekerRecords (mode), texts) << "mode " << mode;
}

TEST (DefaultModifierRecords, OnlyChordsHasTheChordModifier)
{
    // The values on both sides of the valid range are tried along with the other modes, and all
    // must give an empty list.
    for (int mode : { -1, 0, 1, 3, 4 })
        EXPECT_TRUE (getDefaultModifierRecords (mode).empty()) << "mode " << mode;

    EXPECT_EQ (getDefaultModifierRecords (2), std::vector<juce::String> { chordModifierText });
}

TEST (DefaultModifierRecords, ChordRecordDecodesToItsListedBytes)
{
    // at() throws on an empty list, so a missing modifier fails the test here instead of reading
    // past the end.
    const auto text = getDefaultModifierRecords (2).at (0);
    const auto py = test::runRecordOracle ("modifier", { text })[0];
    const auto record = ModifierRecord::fromBase64 (text);

    // 177 bytes are exactly 59 groups of three, and each group becomes four characters: 59 * 4 =
    // 236, with no padding.
    ASSERT_EQ (static_cast<int> (py["length"]), 177);
    EXPECT_EQ (text.length(), 236);

    // Field by field: the listed value, our reader and the independent reader.
    struct Field { const char* name; std::vector<int> listed; std::vector<int> ours; };
    // Casts each argument to int and packs them into a vector, so that single bytes, wider numbers
    // and whole arrays can share one table and one comparison.
    const auto v = [] (auto... values) { return std::vector<int> { static_cast<int> (values)... }; };
    const auto a = [] (const auto& array) { return std::vector<int> (array.begin(), array.end()); };

    const Field fields[] {
        { "type",             v (2),                   v (record.type) },
        { "chain",            v (0),                   v (record.chainIndex) },
        { "priority",         v (0),                   v (record.prioIndex) },
        { "sourceTypes",      v (0, 0, 0, 0),          a (record.sourceType) },
        { "sourceLengths",    v (0, 0, 0, 0),          a (record.sourceLength) },
        { "sourceStrides",    v (1, 0, 0, 0),          a (record.sourceStride) },
        { "eventsInSource",   v (1),                   v (record.eventsInSource) },
        { "eventsInLength",   v (8),                   v (record.eventsInLength) },
        { "sourceGains",      v (1024, 0, 0, 0),       a (record.sourceGain) },
        { "outLengths",       v (0, 0),                a (record.outLength) },
        { "outStrides",       v (1, 0),                a (record.outStride) },
        { "outCurves",        v (1, 0),                a (record.outCurve) },
        { "aux45",            v (32),                  v (record.auxByte45) },
        { "eventsOutCurve",   v (0),                   v (record.eventsOutCurve) },
        { "eventsInGain",     v (0),                   v (record.eventsInGain) },
    };

    for (const auto& f : fields)
    {
        EXPECT_EQ (f.ours, f.listed) << f.name;
        const auto& fromPython = py[f.name];
        // The separate reader gives a plain number for a single-valued field and an array for the
        // others, so a lone number is wrapped in a vector before the comparison.
        EXPECT_EQ (fromPython.isArray() ? test::intsOf (fromPython) : v (static_cast<int> (fromPython)), f.listed) << f.name;
    }

    // The chord tables lie at bytes 50-81 and 82-113, each chord starting with its 0 offset.
    const ModifierRecord::ChordList major { { { 0, 7, 12, 16 }, { 0, 7, 12, 15 }, { 0, 7, 12, 15 }, { 0, 4, 7, 16 },
                                              { 0, 4, 7, 12 }, { 0, 3, 7, 12 }, { 0, 3, 12, -4 }, { 0, 4, 12, -5 } } };
    // Eight chords of four offsets fill 32 bytes, one byte for each offset. The -4 and -5 in the
    // major table therefore need a signed reading of the byte.
    const ModifierRecord::ChordList minor { { { 0, 3, 7, 0 }, { 0, 3, 8, 0 }, { 0, 4, 7, 0 }, { 0, 3, 7, 0 },
                                              { 0, 3, 7, 0 }, { 0, 4, 7, 0 }, { 0, 4, 7, 0 }, { 0, 3, 7, 0 } } };
    EXPECT_EQ (record.majorChords(), major);
    EXPECT_EQ (record.minorChords(), minor);

    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ (test::intsOf (py["major"][c]), a (major[(size_t) c])) << "major chord " << c;
        EXPECT_EQ (test::intsOf (py["minor"][c]), a (minor[(size_t) c])) << "minor chord " << c;
    }

    // Every byte outside the listed fields and the chord tables is 0.
    const auto bytes = test::bytesOf (text);
    // Offsets whose bytes belong to fields with a non-zero listed value. Add to this set when such
    // a field is added, or the loop below reports its byte.
    const std::set<size_t> listed { 0, 11, 27, 28, 31, 32, 41, 43, 45 };

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (listed.count (i) == 0 && (i < 50 || i > 113))
        {
            EXPECT_EQ (bytes[i], 0) << "byte " << i;
        }
    }

    EXPECT_EQ (record.toBase64(), text);
}

// Asks the reader for raw bytes instead of decoded fields, because this record is one byte shorter
// than the one checked above.
TEST (DefaultModifierRecords, NewEntryDataIsTheOlder176ByteRecord)
{
    const auto text = defaultNewModifierEntryData();
    const auto py = test::runRecordOracle ("bytes", { text })[0];

    // The same text length as the 177-byte record: 176 bytes are 58 full groups and two bytes
    // over, which take a 59th group ending in one '='. Only the padding tells the two sizes apart,
    // hence the check on the ending.
    EXPECT_EQ (text.length(), 236);
    EXPECT_TRUE (text.startsWith ("AgAAAAAAAAAAAAABAAAAAAAAAAAAAAABCAAAAAAE"));
    EXPECT_TRUE (text.endsWith ("=") && ! text.endsWith ("=="));

    // Starts from 176 zeros and sets the eight non-zero bytes. Comparing the whole vector then
    // checks the size and each zero byte as well.
    std::vector<int> expected (176, 0);
    for (auto [index, value] : { std::pair { 0, 2 }, std::pair { 11, 1 }, std::pair { 23, 1 }, std::pair { 24, 8 },
                                 std::pair { 29, 4 }, std::pair { 40, 1 }, std::pair { 44, 1 }, std::pair { 46, 32 } })
        expected[(size_t) index] = value;

    EXPECT_EQ (test::intsOf (py["bytes"]), expected);
}
