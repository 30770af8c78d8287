/*
 * Checks the default curve data and the tree wrappers that store curve data as base64 text. An
 * external oracle decodes the defaults, so the expected numbers do not come from the code under
 * test. The create functions make parentless trees and fill in defaults when the data is empty.
 * Attaching a wrapper to an existing tree checks the bezier block's decoded length and replaces a
 * wrong one, while assignment blocks are taken as they are.
 */
#include "RecordOracle.h"

#include "content/BezierCurvesEntry.h"
#include "content/DefaultContent.h"
#include "content/EventCurveAssignmentsEntry.h"
#include "content/GestureCurveAssignmentsEntry.h"

#include <gtest/gtest.h>

TEST (CurveDefaults, BezierBlockReadsAsEightStraightCurves)
{
    const auto answer = test::runRecordOracle ("curves", { defaultBezierCurvesData() });
    ASSERT_EQ (static_cast<int> (answer["length"]), 256);

    const auto words = test::intsOf (answer["words"]);
    const auto* floats = answer["floats"].getArray();
    ASSERT_EQ (words.size(), 64u);
    ASSERT_NE (floats, nullptr);

    // One curve is eight words: four points whose two coordinates are equal, which makes the curve
    // straight. The 256 bytes are 64 words, so the pattern repeats eight times.
    const uint32_t curveWords[] { 0, 0, 0x4628F471u, 0x4628F471u, 0x46A8F471u, 0x46A8F471u, 0x46FFFE00u, 0x46FFFE00u };
    // The points lie at 0, 0.33, 0.66 and 1 times 32767. Two words share a point, so word 10 is
    // word 2 of the second curve and uses points[1].
    const double points[] { 0.0, 10813.11, 21626.22, 32767.0 };

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (static_cast<uint32_t> (words[(size_t) i]), curveWords[i % 8]) << "word " << i;
        // Floats near 21626 are about 0.002 apart, so the decimal values can be met closely but
        // not exactly.
        EXPECT_NEAR (static_cast<double> ((*floats)[i]), points[(i % 8) / 2], 0.001) << "float " << i;
    }
}

TEST (CurveDefaults, AssignmentBlocksHoldOnesOnly)
{
    struct Case { const char* name; juce::String text; int bytes; int characters; };
    // Base64 turns each started group of 3 bytes into 4 characters: 14 bytes give 5 groups and 20
    // characters, 47 give 16 groups and 64. Both leave a last group of 2 bytes, hence the single
    // "=".
    const Case cases[] {
        { "event",   defaultEventCurveAssignmentsData(),   14, 20 },
        { "gesture", defaultGestureCurveAssignmentsData(), 47, 64 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.text.length(), c.characters) << c.name;
        EXPECT_TRUE (c.text.endsWith ("=") && ! c.text.endsWith ("==")) << c.name;

        const auto answer = test::runRecordOracle ("bytes", { c.text });
        EXPECT_EQ (test::intsOf (answer[0]["bytes"]), std::vector<int> ((size_t) c.bytes, 1)) << c.name;
    }
}

namespace
{
    // Holds what differs between the three entry types, so that one test body can run over all of
    // them.
    struct CurveKind
    {
        const char* name;
        std::function<juce::ValueTree (const juce::String&, const juce::String&)> create;
        juce::Identifier dataProperty;
        juce::String defaultName;
        juce::String defaultData;
    };

    std::vector<CurveKind> curveKinds()
    {
        return {
            { "bezier",  BezierCurvesEntry::create, BezierCurvesEntry::Ids::bezierCurvesData,
              "Default BezierCurves", defaultBezierCurvesData() },
            { "event",   EventCurveAssignmentsEntry::create, EventCurveAssignmentsEntry::Ids::curveAssignmentsData,
              "Default EventCurveAssignments", defaultEventCurveAssignmentsData() },
            { "gesture", GestureCurveAssignmentsEntry::create, GestureCurveAssignmentsEntry::Ids::curveAssignmentsData,
              "Default GestureCurveAssignments", defaultGestureCurveAssignmentsData() },
        };
    }
}

TEST (CurveEntries, CreateDefaultsOnlyWhenDataIsEmpty)
{
    for (const auto& kind : curveKinds())
    {
        const auto defaulted = kind.create ("My curves", {});
        EXPECT_EQ (defaulted["name"].toString(), kind.defaultName) << kind.name;   // the given name is dropped
        EXPECT_EQ (defaulted[kind.dataProperty].toString(), kind.defaultData) << kind.name;
        // The new tree has no parent; placing it in a list is left to the caller.
        EXPECT_FALSE (defaulted.getParent().isValid());

        // "AQID" is the three bytes 1, 2, 3, too short for any of the kinds. An empty name stays
        // empty here, because the default name comes with the default data and not on its own.
        const auto given = kind.create ({}, "AQID");      // kept as given, unchecked
        EXPECT_EQ (given["name"].toString(), "") << kind.name;
        EXPECT_EQ (given[kind.dataProperty].toString(), "AQID") << kind.name;
    }
}

TEST (BezierCurvesEntry, AttachingReplacesBlocksOfTheWrongLength)
{
    juce::Random random (7);
    // The generator is captured by reference, so successive blocks continue one sequence and
    // differ from each other.
    const auto block = [&random] (size_t size)
    {
        std::vector<uint8_t> bytes (size);
        for (auto& b : bytes)
            b = static_cast<uint8_t> (random.nextInt (256));
        return test::base64Of (bytes);
    };

    struct Case { const char* name; juce::String data; bool replaced; };
    // The last case keeps the full text length: 256 bytes are 344 characters, and dropping 4 and
    // adding 4 leaves 344. Decoding ends after 340 characters, or 255 bytes, so a check of the
    // text length alone would miss it.
    const Case cases[] {
        { "255 bytes",       block (255),     true },
        { "256 bytes",       block (256),     false },
        { "257 bytes",       block (257),     true },
        { "empty",           {},              true },
        { "not base64",      "%%%%not-base64", true },
        { "256 then junk",   block (256).dropLastCharacters (4) + "#AAA", true },   // decoding stops at "#"
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree (BezierCurvesEntry::Ids::treeType);
        tree.setProperty ("name", "Factory", nullptr);
        tree.setProperty (BezierCurvesEntry::Ids::bezierCurvesData, c.data, nullptr);

        BezierCurvesEntry entry;
        int dataChanges = 0;
        // Installed before attaching, because the replacement happens during attachExisting and
        // would otherwise go unheard.
        entry.onDataChanged = [&] (const juce::String&) { ++dataChanges; };
        entry.attachExisting (tree);

        EXPECT_EQ (entry.getCurvesData(), c.replaced ? defaultBezierCurvesData() : c.data) << c.name;
        // A replacement is reported once and a valid block not at all. The name must survive in
        // both cases, unlike in create, where defaulting the data also replaces the name.
        EXPECT_EQ (dataChanges, c.replaced ? 1 : 0) << c.name;
        EXPECT_EQ (entry.getName(), "Factory") << c.name;
    }
}

TEST (CurveEntries, AssignmentBlocksAreNotChecked)
{
    juce::ValueTree tree (EventCurveAssignmentsEntry::Ids::treeType);
    // One byte where the default has 14; it is still there after attaching.
    tree.setProperty (EventCurveAssignmentsEntry::Ids::curveAssignmentsData, "AQ==", nullptr);

    EventCurveAssignmentsEntry entry;
    entry.attachExisting (tree);
    EXPECT_EQ (entry.getAssignmentsData(), "AQ==");
}

TEST (CurveEntries, OwnSettersCallOwnCallbacks)
{
    GestureCurveAssignmentsEntry entry;
    // Creating the default tree comes before the callbacks are installed, so its writes are not in
    // heard.
    entry.attachOrCreate ({});

    std::vector<juce::String> heard;
    entry.onNameChanged = [&] (const juce::String& v) { heard.push_back ("name " + v); };
    entry.onDataChanged = [&] (const juce::String& v) { heard.push_back ("data " + v); };

    entry.setName ("Soft");
    entry.setAssignmentsData ("AgI=");
    // One call for each setter, in the order of the calls and with no setListening, even though
    // the same entry made the change. The two-byte data is passed on without a length check.
    EXPECT_EQ (heard, (std::vector<juce::String> { "name Soft", "data AgI=" }));
}
