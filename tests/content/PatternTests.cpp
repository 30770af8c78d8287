/*
 * Checks how a pattern list fills itself up to twelve patterns, reports changes, clears itself and
 * hands out its data, along with the defaults of the version node. Wrappers share the underlying
 * tree, so an edit made through a PatternEntry is seen by the PatternList holding that node. The
 * collect call joins these parts: it returns a duration and event data per pattern, moved to the
 * target tuning when that target is bound to a tree.
 */
#include "RecordOracle.h"

#include "content/CompatibilityEntry.h"
#include "content/PatternEntry.h"
#include "content/PatternList.h"
#include "content/TuningEntry.h"

#include <gtest/gtest.h>

TEST (CompatibilityEntry, CreateGivesVersionOneZero)
{
    const auto created = CompatibilityEntry::create();
    EXPECT_EQ (static_cast<int> (created["majorVersion"]), 1);
    EXPECT_EQ (static_cast<int> (created["minorVersion"]), 0);

    // A node made by attaching gets major version 0, unlike the 1 from create, so swapping one way
    // of making it for the other would change the stored version.
    CompatibilityEntry defaults;
    defaults.attachOrCreate ({});
    EXPECT_EQ (defaults.getMajorVersion(), 0);
    EXPECT_TRUE (defaults.getTree().hasProperty ("minorVersion"));
}

TEST (PatternList, NewListHasTwelveEmptyTonalPatterns)
{
    const auto tree = PatternList::createDefaultTree();
    ASSERT_EQ (tree.getNumChildren(), 12);

    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType (PatternEntry::Ids::treeType));
        EXPECT_EQ (child["name"].toString(), "");
        EXPECT_EQ (child["patternData"].toString(), "");
        EXPECT_EQ (static_cast<int> (child["patternDuration"]), 0);
        ASSERT_EQ (child.getNumChildren(), 1);
        EXPECT_EQ (child.getChild (0)["type"].toString(), "tonal");
    }
}

TEST (PatternList, AttachingFillsShortListsUpToTwelve)
{
    struct Case { int existing; int expected; };
    // Twelve is a minimum and not a limit: 5 patterns gain 7 more, while 14 are kept as they are.
    const Case cases[] { { 0, 12 }, { 5, 12 }, { 12, 12 }, { 14, 14 } };

    for (const auto& c : cases)
    {
        juce::ValueTree tree (PatternList::Ids::treeType);
        for (int i = 0; i < c.existing; ++i)
            tree.appendChild (PatternEntry::create ("kept " + juce::String (i), "AA=="), nullptr);

        PatternList list;
        // Fills the caller's own tree, since both handles refer to the same node; the checks below
        // read it through the first handle.
        list.attachExisting (tree);

        ASSERT_EQ (tree.getNumChildren(), c.expected) << c.existing;

        for (int i = 0; i < c.expected; ++i)
            EXPECT_EQ (tree.getChild (i)["name"].toString(), i < c.existing ? "kept " + juce::String (i) : juce::String()) << i;
    }
}

TEST (PatternList, ReportsChangesOfItsOwnChildrenOnly)
{
    PatternList list;
    list.attachOrCreate ({});

    int added = 0;
    // Set after attaching, so the twelve patterns made there are not counted.
    list.onChildAdded = [&] (juce::ValueTree) { ++added; };

    // Listeners of a ValueTree also hear about nodes added further down, so the list has to check
    // that it is the parent itself.
    list.getTree().getChild (3).appendChild (juce::ValueTree ("TuningEntry"), nullptr);
    EXPECT_EQ (added, 0);

    list.addEntry (PatternEntry::create ("extra", {}));
    EXPECT_EQ (added, 1);
}

TEST (PatternEntry, TuningNameIsNotThePatternName)
{
    PatternEntry pattern;
    pattern.attachExisting (PatternEntry::create ("Groove", {}));

    std::vector<juce::String> names;
    pattern.onNameChanged = [&] (const juce::String& name) { names.push_back (name); };

    // Both nodes have a property called name, so the property name alone cannot pick out the right
    // change; the node has to match as well.
    pattern.getTuningEntry().setProperty ("name", "Natural Minor", nullptr);
    pattern.setName ("Shuffle");

    EXPECT_EQ (names, std::vector<juce::String> { "Shuffle" });
}

TEST (PatternList, ClearAllKeepsNamesAndTunings)
{
    PatternList list;
    list.attachOrCreate ({});

    PatternEntry first;
    // Bound to the list's own node, so the getters below show what clearAll did without attaching
    // again.
    first.attachExisting (list.getTree().getChild (0));
    first.setName ("Intro");
    first.setPatternData ("AAECAwQFBgc=");
    first.setPatternDuration (96);

    list.clearAll();

    EXPECT_EQ (first.getName(), "Intro");
    EXPECT_EQ (first.getPatternData(), "");
    EXPECT_EQ (first.getPatternDuration(), 0);
    EXPECT_TRUE (first.getTuningEntry().isValid());
}

TEST (PatternList, CollectCarriesNotesIntoABoundTarget)
{
    // Two note records (notes 60 and 64, durations 1 and 0), then a controller record and a
    // trailing partial record.
    const std::vector<uint8_t> events { 0x10, 0, 0, 60, 100, 0, 1, 0,
                                        0x00, 0, 0, 64, 100, 0, 0, 0,
                                        0x03, 0, 0, 62, 100, 0, 5, 0,
                                        0x00, 0, 0, 60 };
    const auto data = test::base64Of (events);

    PatternList list;
    list.attachOrCreate ({});

    PatternEntry pattern;
    pattern.attachExisting (list.getTree().getChild (0));
    pattern.setPatternData (data);
    pattern.setPatternDuration (48);

    TuningEntry source;
    source.attachExisting (pattern.getTuningEntry());
    source.setKey ("C", true);

    // With no tree attached the target asks for no retuning, so the data comes back as stored, in
    // one pair per pattern, empty ones included.
    TuningEntry unbound;
    const auto stored = list.collect (unbound);
    ASSERT_EQ (stored.size(), 12u);
    EXPECT_EQ (stored[0], std::make_pair (48, data));
    EXPECT_EQ (stored[1], std::make_pair (0, juce::String()));

    TuningEntry target;
    target.attachOrCreate ({});
    target.setKey ("G", true);
    target.setTranspositionType ("RetainIntervals");

    auto expected = events;
    // C to G is seven semitones up, so 60 becomes 67. The note 64 without a duration, the
    // controller record and the four spare bytes must stay as they are.
    expected[0 + 3] = 60 + 7;     // byte 0 low nibble 0 and a duration: a note record
    const auto retuned = list.collect (target);
    EXPECT_EQ (test::bytesOf (retuned[0].second), expected);
}
