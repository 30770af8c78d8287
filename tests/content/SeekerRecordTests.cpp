/*
 * Tests the seeker record reader and writer byte by byte. Records from getDefaultSeekerRecords and
 * normalRecords are either sent as text through SeekerList and SeekerEntry and compared with what
 * comes back, or read by SeekerRecord::fromBase64 and compared field by field with the answer of
 * the Python reader. The remaining tests use hand-built input for short or broken text, the size
 * of the writer's output and the codes of modifier outputs.
 */
#include "RecordOracle.h"

#include "content/DefaultContent.h"
#include "content/SeekerEntry.h"
#include "content/SeekerList.h"
#include "content/SeekerRecord.h"

#include <gtest/gtest.h>

namespace
{
    /** Random records in the normal form the device writes: kinds 0 and 1, bytes a kind does not
        carry left 0, flags 0 or 1. */
    std::vector<std::vector<uint8_t>> normalRecords (int count, juce::int64 seed)
    {
        // A fixed seed gives the same records on every run, so a failing index can be looked at
        // again.
        juce::Random random (seed);
        std::vector<std::vector<uint8_t>> records;

        for (int n = 0; n < count; ++n)
        {
            std::vector<uint8_t> bytes (SeekerRecord::size);
            for (auto& b : bytes)
                b = static_cast<uint8_t> (random.nextInt (256));

            // Even positions become kind 0 and odd ones kind 1, so both kinds are covered whatever
            // the seed.
            bytes[0] = static_cast<uint8_t> (n % 2);

            // For kind 0, bytes 7 to 15 are cleared; the end of the fill is exclusive. For kind 1
            // the flags must be 0 or 1, because the writer turns other non-zero values into 1 and
            // the text would no longer match.
            if (bytes[0] == 0)
                std::fill (bytes.begin() + 7, bytes.begin() + 16, 0);
            else
                for (size_t flag : { 11u, 12u, 13u })
                    bytes[flag] = static_cast<uint8_t> (random.nextBool() ? 1 : 0);

            bytes[26] = static_cast<uint8_t> (random.nextBool() ? 1 : 0);
            records.push_back (bytes);
        }

        return records;
    }

    /** Through the model and back: device texts into a list, every entry decoded, texts collected. */
    std::vector<juce::String> throughTheModel (const std::vector<juce::String>& texts)
    {
        SeekerList list;
        list.attachOrCreate ({});
        list.setFromSeekerData (texts);
        // Decoding rewrites a controller's stored text, so what is collected afterwards has been
        // through reader and writer. Without this step the list would hand back the texts it was
        // given.
        list.forEachEntry ([] (juce::ValueTree entry) { SeekerEntry::fromSeekerData (entry); });
        return list.getSeekerData();
    }
}

TEST (SeekerRecord, RoundTripThroughTheModelIsByteExact)
{
    std::vector<juce::String> texts;

    for (int mode = 0; mode < 4; ++mode)
        for (const auto& text : getDefaultSeekerRecords (mode))
            texts.push_back (text);

    for (const auto& bytes : normalRecords (200, 20240501))
        texts.push_back (test::base64Of (bytes));

    const auto back = throughTheModel (texts);
    // Guards the indexing of back in the loop below.
    ASSERT_EQ (back.size(), texts.size());

    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (back[i], texts[i]) << "record " << i;
}

TEST (SeekerRecord, ReaderAgreesWithTheIndependentReader)
{
    juce::StringArray texts;

    for (const auto& bytes : normalRecords (60, 99))
        texts.add (test::base64Of (bytes));

    // One run of the script answers for the whole batch, and answers are matched to texts by
    // index.
    const auto oracle = test::runRecordOracle ("seeker", texts);
    ASSERT_EQ (oracle.size(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
    {
        const auto record = SeekerRecord::fromBase64 (texts[i]);
        const auto& py = oracle[i];

        EXPECT_EQ (record.kind, static_cast<int> (py["kind"])) << i;
        EXPECT_EQ (record.source, static_cast<int> (py["source"])) << i;
        EXPECT_EQ (record.getChain(), static_cast<int> (py["chain"])) << i;
        EXPECT_EQ (record.getPriority(), static_cast<int> (py["priority"])) << i;
        EXPECT_EQ (record.getValue(), static_cast<int> (py["value"])) << i;
        EXPECT_EQ (record.getMaxRate(), static_cast<int> (py["maxRate"])) << i;
        EXPECT_EQ (record.triggerRule, static_cast<int> (py["triggerRule"])) << i;
        EXPECT_EQ (record.triggerSource, static_cast<int> (py["triggerSource"])) << i;
        EXPECT_EQ (record.auxWord14, static_cast<int> (py["auxWord14"])) << i;
        EXPECT_EQ (std::vector<int> (record.words.begin(), record.words.end()), test::intsOf (py["words"])) << i;
        EXPECT_EQ (record.auxByte27, static_cast<int> (py["aux27"])) << i;
    }
}

TEST (SeekerRecord, ShortOrInvalidTextReadsMissingBytesAsZero)
{
    const juce::String recordA = "AAEAAAgAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==";

    struct Case { const char* name; juce::String text; std::vector<uint8_t> expected; };
    std::vector<uint8_t> zeros (SeekerRecord::size, 0);
    auto aBytes = test::bytesOf (recordA);
    auto firstSix = zeros;
    std::copy (aBytes.begin(), aBytes.begin() + 6, firstSix.begin());
    auto firstThree = zeros;
    std::copy (aBytes.begin(), aBytes.begin() + 3, firstThree.begin());

    // Reading stops at the first character outside the base64 alphabet and keeps what came before:
    // AAEA# gives three bytes, and the rest of the record is 0. In the last row, dropping the two
    // padding characters lets the added text continue the same stream; 38 + 8 characters hold 34
    // whole bytes, of which the first 28 count.
    const Case cases[] {
        { "empty",                 "",                        zeros },
        { "one byte",              "AA==",                    zeros },
        { "six bytes",             "AAEAAAgA",                firstSix },
        { "not base64",            "!!!!",                    zeros },
        { "stops at a bad char",   "AAEA#AAgAAAA",            firstThree },
        { "line breaks stop it",   "AAEA\nAAgA",              firstThree },
        { "longer than a record",  recordA.dropLastCharacters (2) + "AAAAAQID", aBytes },
    };

    for (const auto& c : cases)
    {
        const auto record = SeekerRecord::fromBase64 (c.text);
        EXPECT_EQ (test::bytesOf (record.toBase64()), c.expected) << c.name;
    }
}

TEST (SeekerRecord, WriterAlwaysGivesTwentyEightBytes)
{
    // Longer than a record and filled with 0xff, so a writer that only appended or skipped unset
    // bytes would be noticed.
    std::vector<uint8_t> buffer (100, 0xff);
    SeekerRecord record;
    record.kind = 1;
    record.controllerFlags = { true, false, true };

    seekerRecordWrite (record, buffer);

    ASSERT_EQ (buffer.size(), SeekerRecord::size);
    std::vector<uint8_t> expected (SeekerRecord::size, 0);
    expected[0] = 1;
    expected[11] = 1;
    expected[13] = 1;
    EXPECT_EQ (buffer, expected);
    // 28 bytes make ten groups of up to three, at four characters each with padding.
    EXPECT_EQ (record.toBase64().length(), 40);
}

// Codes 43 to 46 share selection 3 and count the sub-index up from 0, so 45 gives 45 - 43 = 2. The
// neighbours 41, 42 and 47 have other selections and sub-index 0, which fixes both ends of the
// range.
TEST (SeekerRecord, ModifierOutputCodesSelectTheModifierAndItsSubIndex)
{
    struct Case { int source, selection, subIndex; };
    const Case cases[] { { 42, 9, 0 }, { 43, 3, 0 }, { 44, 3, 1 }, { 45, 3, 2 }, { 46, 3, 3 }, { 47, 2, 0 }, { 41, 4, 0 } };

    for (const auto& c : cases)
    {
        SeekerRecord record;
        record.kind = 1;
        record.source = c.source;
        EXPECT_EQ (record.metricSelectionCode(), c.selection) << c.source;
        EXPECT_EQ (record.modifierSubIndex(), c.subIndex) << c.source;
    }
}
