/*
 * Checks how a 28-byte seeker record, carried as base64 text in a tree property, turns into
 * readable properties, and how the entry and list wrappers behave around it. Decoder tests build
 * bytes with controllerWith and setWord, encode them with test::base64Of, and hand the text to
 * decoded, which runs SeekerEntry::fromSeekerData on a fresh tree. Decoding adds properties and
 * may also rewrite the stored text, so the two results have separate tests. The list tests leave
 * entries undecoded and look at child order, at Compatibility children mixed among entries, and at
 * which tree changes reach the callbacks.
 */
#include "RecordOracle.h"

#include "content/CompatibilityEntry.h"
#include "content/SeekerEntry.h"
#include "content/SeekerList.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Properties = std::map<juce::String, juce::String>;

    /** A controller record with the given bytes changed; the rest as the default CC 74 seeker. */
    std::vector<uint8_t> controllerWith (std::initializer_list<std::pair<size_t, int>> changes)
    {
        // Starts from one fixed record so that a test names only the bytes it changes. The cases
        // show part of the layout: byte 0 is the kind, byte 1 the source, bytes 7 and 8 the rate,
        // byte 9 the trigger rule and byte 10 the trigger source. An index must lie inside the
        // decoded record, since operator[] does not check it.
        auto bytes = test::bytesOf ("AQkAAAgAShQAAwEBAQEAAAAAAYD/fwAAfwAAAA==");
        for (auto [index, value] : changes)
            bytes[index] = static_cast<uint8_t> (value);
        return bytes;
    }

    // Stores a signed 16-bit value low byte first, at offset and offset + 1. Masking gives the
    // two's complement bytes: -16383 (0xC001) becomes 0x01, 0xC0 and 16383 becomes 0xFF, 0x3F. The
    // vector must already reach offset + 1, as nothing is resized.
    void setWord (std::vector<uint8_t>& bytes, size_t offset, int value)
    {
        bytes[offset] = static_cast<uint8_t> (value & 0xff);
        bytes[offset + 1] = static_cast<uint8_t> ((value >> 8) & 0xff);
    }

    // Puts the text and the properties of before into one tree, then decodes in place. A
    // juce::ValueTree is a handle to a shared node, so what fromSeekerData writes is visible in
    // the tree returned here. Values given in before show whether decoding overwrites a property
    // or leaves it.
    juce::ValueTree decoded (const juce::String& text, const Properties& before = {})
    {
        juce::ValueTree tree (SeekerEntry::Ids::treeType);
        tree.setProperty (SeekerEntry::Ids::seekerData, text, nullptr);

        for (const auto& [name, value] : before)
            tree.setProperty (juce::Identifier (name), value, nullptr);

        SeekerEntry::fromSeekerData (tree);
        return tree;
    }

    // Names that decoding can fill in; NewEntryCarriesOnlyEmptyTexts uses them to show that a new
    // entry holds none of them.
    const juce::StringArray readableProperties { "seekerType", "inputLength", "inMin", "inMax", "outMin", "outMax",
                                                 "eventSource", "noteOffset", "controller", "triggerSource",
                                                 "triggerRule", "metricSensor", "metricSelection", "maxRate" };
}

// A row lists only the properties it is about. Rows built with controllerWith isolate one rule:
// bytes 7 and 8 at 0xff read as 65535 and not -1, and byte 1 at 44 with bytes 2 and 3 at 1 and 2
// reads as Modifier 1 2 1, where the last 1 is the sub-index that belongs to code 44.
TEST (SeekerDecoder, RecordsDecodeToTheirReadableProperties)
{
    // Both words lie just under half of 32767 in size, one on each side of zero, and both must
    // read as 0.
    auto inputHalf = controllerWith ({});
    setWord (inputHalf, 18, 16383);
    auto inputNegativeHalf = controllerWith ({});
    setWord (inputNegativeHalf, 18, -16383);

    // Only the unnamed sensor row fills before, to show that source 42 sets metricSelection but
    // leaves an existing metricSensor text alone.
    struct Case { const char* name; juce::String text; Properties expected; Properties before = {}; };
    // The rows for rule Any and the shake trigger read inputLength 1 although they leave byte 4,
    // the length, as it was; KindTwoReadsAsAnEmptyController reads 8 from the same base record.
    // Empty text decodes like a record full of zeros, and kind 0 is Note.
    const Case cases[] {
        { "note from the default source", "AAEAAAgAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==",
          { { "seekerType", "Note" }, { "eventSource", "Default Note Source" }, { "inputLength", "Default" },
            { "inMin", "0" }, { "inMax", "1" }, { "outMin", "0" }, { "outMax", "127" }, { "noteOffset", "0" } } },
        { "note from a modifier", test::base64Of ({ 0, 11, 2, 3, 32, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x7f, 0, 0, 127, 0, 0, 0 }),
          { { "seekerType", "Note" }, { "eventSource", "Modifier 2 3" }, { "inputLength", "32" }, { "noteOffset", "5" } } },
        { "pitch bend", "ARkAAAgAgBQAAwEBAQAAIEwdAYD/f9MfLSAAAA==",
          { { "seekerType", "Controller" }, { "controller", "Pitch Bend" }, { "triggerSource", "Default Note Source" },
            { "triggerRule", "Source" }, { "metricSensor", "Default Note Source" }, { "metricSelection", "MPE X" },
            { "maxRate", "20" }, { "inputLength", "8" }, { "inMin", "-1" }, { "inMax", "1" },
            { "outMin", "8147" }, { "outMax", "8237" } } },
        { "shake controller", "ASkAAAEAAjIAAgAAAQEAAAAAAAD/fwAAfwAABA==",
          { { "controller", "2" }, { "triggerRule", "Always" }, { "triggerSource", "None" },
            { "metricSensor", "Default Motion Source" }, { "metricSelection", "Shake" }, { "inputLength", "1" }, { "maxRate", "50" } } },
        { "aftertouch", "AQEAAAgAgRQAAwEBAQEAAAAAAAD/fwAAfwAAAA==",
          { { "controller", "Aftertouch" }, { "metricSelection", "MPE Z" }, { "metricSensor", "Default Note Source" } } },
        { "input word 16383 is 0", test::base64Of (inputHalf), { { "inMin", "0" } } },
        { "input word -16383 is 0", test::base64Of (inputNegativeHalf), { { "inMin", "0" } } },
        { "rule Any keeps the trigger", test::base64Of (controllerWith ({ { 9, 1 }, { 10, 9 } })),
          { { "triggerRule", "Any" }, { "triggerSource", "Secondary Note Source" }, { "inputLength", "1" } } },
        { "shake trigger", test::base64Of (controllerWith ({ { 10, 10 } })),
          { { "triggerSource", "Shake" }, { "inputLength", "1" } } },
        { "modifier metric", test::base64Of (controllerWith ({ { 1, 44 }, { 2, 1 }, { 3, 2 } })),
          { { "metricSelection", "Modifier 1 2 1" } } },
        { "unnamed sensor leaves the old text", test::base64Of (controllerWith ({ { 1, 42 } })),
          { { "metricSelection", "Slide" }, { "metricSensor", "kept" } }, { { "metricSensor", "kept" } } },
        { "roll", test::base64Of (controllerWith ({ { 1, 33 } })), { { "metricSelection", "Roll" } } },
        { "rate read unsigned", test::base64Of (controllerWith ({ { 7, 0xff }, { 8, 0xff } })), { { "maxRate", "65535" } } },
        { "empty text", "",
          { { "seekerType", "Note" }, { "eventSource", "Default Note Source" }, { "inputLength", "0" },
            { "inMin", "0" }, { "inMax", "0" }, { "outMin", "0" }, { "outMax", "0" }, { "noteOffset", "0" } } },
    };

    for (const auto& c : cases)
    {
        const auto tree = decoded (c.text, c.before);

        // A property that was never written reads as an empty string, so it fails here against the
        // expected text.
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ (tree[juce::Identifier (name)].toString(), value) << c.name << ": " << name;
    }
}

// Decoding writes controller records back in a normal form but leaves the text of note records
// alone, so the expected text is built byte by byte for the first and is the input itself for the
// second.
TEST (SeekerDecoder, NoteSeekersKeepTheirTextControllersAreNormalised)
{
    // Flag bytes of 2 and 5 count as set and come back as 1.
    auto flagsTwo = controllerWith ({ { 11, 2 }, { 26, 5 } });
    auto normalisedFlags = flagsTwo;
    normalisedFlags[11] = 1;
    normalisedFlags[26] = 1;

    // Kind 2 survives in byte 0, while byte 1 and bytes 6 to 15 are written as 0. The end of the
    // fill is exclusive, so byte 16 stays.
    auto kindTwo = controllerWith ({ { 0, 2 } });
    auto kindTwoWritten = kindTwo;
    std::fill (kindTwoWritten.begin() + 6, kindTwoWritten.begin() + 16, 0);
    kindTwoWritten[1] = 0;

    // 31 bytes go in and 28 come out.
    auto longController = controllerWith ({});
    longController.insert (longController.end(), { 9, 9, 9 });

    // Holds what a rewrite would alter: 7 in bytes 7 to 15, 3 in byte 26 and two bytes beyond the
    // 28. Equal text afterwards shows that the note was not written back.
    const juce::String noteWithJunk = test::base64Of ({ 0, 1, 0, 0, 8, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0xff, 0x7f, 0, 0, 127, 0, 3, 0, 1, 2 });

    struct Case { const char* name; juce::String text; juce::String stored; };
    const Case cases[] {
        { "note record as it was",        noteWithJunk,                    noteWithJunk },
        { "flags become 0 or 1",          test::base64Of (flagsTwo),       test::base64Of (normalisedFlags) },
        { "kind 2 loses bytes 1, 6-15",   test::base64Of (kindTwo),        test::base64Of (kindTwoWritten) },
        { "bytes past 28 dropped",        test::base64Of (longController), test::base64Of (controllerWith ({})) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decoded (c.text)[SeekerEntry::Ids::seekerData].toString(), c.stored) << c.name;
}

// Kind 2 is shown as a controller, but the bytes that describe one read as 0, hence controller 0,
// rule Always and trigger None. The length lies outside those bytes and still reads 8.
TEST (SeekerDecoder, KindTwoReadsAsAnEmptyController)
{
    const auto tree = decoded (test::base64Of (controllerWith ({ { 0, 2 } })));

    const Properties expected { { "seekerType", "Controller" }, { "controller", "0" }, { "triggerRule", "Always" },
                                { "triggerSource", "None" }, { "metricSelection", "MPE Z" }, { "maxRate", "0" },
                                { "inputLength", "8" } };

    for (const auto& [name, value] : expected)
        EXPECT_EQ (tree[juce::Identifier (name)].toString(), value) << name;

    // No sensor name applies, so the property stays unset instead of being written as empty text.
    EXPECT_FALSE (tree.hasProperty ("metricSensor"));
}

TEST (SeekerEntry, NewEntryCarriesOnlyEmptyTexts)
{
    SeekerEntry entry;
    entry.attachOrCreate ({});
    const auto tree = entry.getTree();

    // The count matters as much as the empty getters: it shows that no default was written for a
    // readable property.
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (entry.getSeekerData(), "");
    EXPECT_EQ (entry.getSeekerUuid(), "");

    for (const auto& name : readableProperties)
        EXPECT_FALSE (tree.hasProperty (juce::Identifier (name))) << name;
}

TEST (SeekerEntry, CallbacksFollowTheirProperties)
{
    SeekerEntry entry;
    entry.attachOrCreate ({});

    // The callbacks are assigned after attaching, so only the edits below are recorded. No message
    // loop runs before the check, so each callback has to run inside the edit that causes it.
    std::vector<juce::String> heard;
    entry.onUuidChanged       = [&] (const juce::String& v) { heard.push_back ("uuid " + v); };
    entry.onSeekerDataChanged = [&] (const juce::String& v) { heard.push_back ("data " + v); };
    entry.onSeekerUuidChanged = [&] (const juce::String& v) { heard.push_back ("seekerUuid " + v); };

    entry.setSeekerData ("AAAA");
    entry.setSeekerUuid ("s1");
    // Set on the tree, past the wrapper's setters, and still heard: the callbacks follow the
    // tree's own changes.
    entry.getTree().setProperty (SeekerEntry::Ids::uuid, "u1", nullptr);
    // None of the three callbacks belongs to the rate, so this edit must leave no trace in heard.
    entry.setMaxRate ("20");

    EXPECT_EQ (heard, (std::vector<juce::String> { "data AAAA", "seekerUuid s1", "uuid u1" }));
}

TEST (SeekerList, NewListHoldsOnlyItsCompatibility)
{
    const auto tree = SeekerList::create();
    // Ends the test on a wrong count, since the checks below read child 0.
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).hasType (CompatibilityEntry::Ids::treeType));
    EXPECT_EQ (static_cast<int> (tree.getChild (0)["majorVersion"]), 1);
    EXPECT_EQ (static_cast<int> (tree.getChild (0)["minorVersion"]), 0);
}

// Rebuilding replaces the whole child list and stores the texts without decoding them, so text
// that is not base64 and empty text still give one entry each.
TEST (SeekerList, RebuildingFromRecordsKeepsTextsAndOrder)
{
    struct Case { const char* name; std::vector<juce::String> texts; };
    const Case cases[] {
        { "none",  {} },
        { "three", { "AAEAAAgAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==", "not even base64", "" } },
    };

    for (const auto& c : cases)
    {
        SeekerList list;
        // The tree from create already has a Compatibility child, so even the row without texts
        // has something to remove: one child before, none after.
        list.attachExisting (SeekerList::create());
        list.setFromSeekerData (c.texts);

        EXPECT_EQ (list.getTree().getNumChildren(), (int) c.texts.size()) << c.name;   // no Compatibility child
        EXPECT_EQ (list.getSeekerData(), c.texts) << c.name;
    }
}

// Entry indexes count SeekerEntry children only. The tree holds A, Compatibility, B, so entry 1 is
// child 2, and index 2 gives an invalid tree although there are three children.
TEST (SeekerList, EntryOperationsSkipOtherChildren)
{
    juce::ValueTree tree (SeekerList::Ids::treeType);
    juce::ValueTree a (SeekerEntry::Ids::treeType), b (SeekerEntry::Ids::treeType);
    a.setProperty (SeekerEntry::Ids::seekerData, "A", nullptr);
    b.setProperty (SeekerEntry::Ids::seekerData, "B", nullptr);
    tree.appendChild (a, nullptr);
    tree.appendChild (CompatibilityEntry::create(), nullptr);
    tree.appendChild (b, nullptr);

    SeekerList list;
    list.attachExisting (tree);

    // ValueTree equality compares node identity, not contents, so getEntry must return the child
    // itself and not a copy.
    EXPECT_EQ (list.getEntry (0), a);
    EXPECT_EQ (list.getEntry (1), b);
    EXPECT_FALSE (list.getEntry (2).isValid());
    EXPECT_EQ (list.getSeekerData(), (std::vector<juce::String> { "A", "B" }));
}

// The first Compatibility child is removed and the new one appended. With two, the order goes from
// first, second, entry to second, entry, replacement, so the count stays 2.
TEST (SeekerList, SetCompatibilityReplacesOnlyTheFirst)
{
    struct Case { const char* name; int existing; int expectedCount; };
    const Case cases[] { { "none", 0, 1 }, { "one", 1, 1 }, { "two", 2, 2 } };

    for (const auto& c : cases)
    {
        juce::ValueTree tree (SeekerList::Ids::treeType);
        for (int i = 0; i < c.existing; ++i)
            tree.appendChild (juce::ValueTree (CompatibilityEntry::Ids::treeType), nullptr);
        // Comes after the old children so that the last check can tell appending from reusing the
        // old position.
        tree.appendChild (juce::ValueTree (SeekerEntry::Ids::treeType), nullptr);

        SeekerList list;
        list.attachExisting (tree);
        const auto replacement = CompatibilityEntry::create();
        list.setCompatibility (replacement);

        int count = 0;
        for (const auto& child : tree)
            count += child.hasType (CompatibilityEntry::Ids::treeType) ? 1 : 0;

        EXPECT_EQ (count, c.expectedCount) << c.name;
        EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1), replacement) << c.name;
    }
}

// Listeners of a juce::ValueTree also hear of changes deeper in the subtree. The list has to
// filter those out, or adding Deeper would show up as a fourth event.
TEST (SeekerList, ReportsChangesOfItsOwnChildrenOnly)
{
    SeekerList list;
    list.attachOrCreate ({});

    std::vector<juce::String> heard;
    list.onChildAdded = [&] (juce::ValueTree child) { heard.push_back ("added " + child.getType().toString()); };
    list.onChildRemoved = [&] (juce::ValueTree, int index) { heard.push_back ("removed " + juce::String (index)); };
    list.onChildOrderChanged = [&] (int from, int to) { heard.push_back ("moved " + juce::String (from) + " " + juce::String (to)); };

    juce::ValueTree entry (SeekerEntry::Ids::treeType);
    list.addEntry (entry);
    entry.appendChild (juce::ValueTree ("Deeper"), nullptr);    // not a child of the list
    list.getTree().moveChild (0, 1, nullptr);
    list.getTree().removeChild (0, nullptr);

    EXPECT_EQ (heard, (std::vector<juce::String> { "added SeekerEntry", "moved 0 1", "removed 0" }));
}
