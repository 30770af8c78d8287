/*
 * Checks how modifier records, held as base64 text in juce::ValueTree nodes, turn into readable
 * properties and child nodes, and how the wrapper classes edit those nodes. The decoder tests fill
 * in a ModifierRecord, encode it, let ModifierEntry::fromModifierData rewrite the tree in place,
 * and then read the properties back as text. The entry, list and chain tests attach a wrapper to a
 * tree first and then work through its setters, getters and callbacks. Texts are compared exactly,
 * so spacing and number format count.
 */
#include "RecordOracle.h"

#include "content/ChordModifierParams.h"
#include "content/CompatibilityEntry.h"
#include "content/DefaultContent.h"
#include "content/ModifierChain.h"
#include "content/ModifierEntry.h"
#include "content/ModifierList.h"
#include "content/ModifierRecord.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // fromModifierData writes into the node it is given, and a ValueTree is a handle to shared
    // data, so the decoded properties and children are visible in the tree returned here.
    juce::ValueTree decodedEntry (const juce::String& text)
    {
        juce::ValueTree tree (ModifierEntry::Ids::treeType);
        tree.setProperty (ModifierEntry::Ids::modifierData, text, nullptr);
        ModifierEntry::fromModifierData (tree);
        return tree;
    }

    juce::ValueTree entryWithUuid (const juce::String& uuid, const juce::String& data, int priority = 0)
    {
        // The entry is a short-lived wrapper. The tree it hands back is a reference-counted
        // handle, so the node outlives the local entry and can be added to a list or chain.
        ModifierEntry entry;
        // An invalid tree asks for a new node filled with defaults, which the setters then
        // overwrite; chainIndex is left at its default of 0.
        entry.attachOrCreate ({});
        entry.setModifierUuid (uuid);
        entry.setModifierData (data);
        entry.setPrioIndex (priority);
        return entry.getTree();
    }
}

TEST (ModifierDecoder, DefaultChordRecord)
{
    const auto text = getDefaultModifierRecords (2).at (0);
    const auto tree = decodedEntry (text);

    const std::map<juce::String, juce::String> expected {
        { "modifierType", "Chord" }, { "chainIndex", "0" }, { "prioIndex", "0" },
        { "eventsInSource", "Default Note Source" }, { "eventsInLength", "Default" },
        { "eventsOutCurve", "0" }, { "eventsInGain", "0" },
    };

    for (const auto& [name, value] : expected)
        EXPECT_EQ (tree[juce::Identifier (name)].toString(), value) << name;

    // With no used source or output the decoder adds no metric nodes, so the chord node has to be
    // the one and only child.
    EXPECT_FALSE (tree.getChildWithName ("MetricSource").isValid());
    EXPECT_FALSE (tree.getChildWithName ("MetricOut").isValid());
    ASSERT_EQ (tree.getNumChildren(), 1);

    const auto chords = tree.getChildWithName (ChordModifierParams::Ids::treeType);
    // Decoded lists put one space after each separator and end in "; ", unlike the padded default
    // text of a new ChordModifierParams, so the two strings do not compare equal even where the
    // numbers do.
    EXPECT_EQ (chords["majorChordList"].toString(),
               "0, 7, 12, 16; 0, 7, 12, 15; 0, 7, 12, 15; 0, 4, 7, 16; 0, 4, 7, 12; 0, 3, 7, 12; 0, 3, 12, -4; 0, 4, 12, -5; ");
    EXPECT_EQ (chords["minorChordList"].toString(),
               "0, 3, 7, 0; 0, 3, 8, 0; 0, 4, 7, 0; 0, 3, 7, 0; 0, 3, 7, 0; 0, 4, 7, 0; 0, 4, 7, 0; 0, 3, 7, 0; ");

    // Decoding also writes the record back as text. This record already has full length, so the
    // text must come back unchanged.
    EXPECT_EQ (tree[ModifierEntry::Ids::modifierData].toString(), text);
}

TEST (ModifierDecoder, FieldsBecomeTextsAndChildren)
{
    // The property map is partial: names left out of it are not checked.
    struct Child { const char* type; std::map<juce::String, juce::String> properties; };
    struct Case
    {
        const char* name;
        // Applied to a fresh ModifierRecord, so a case sets just the fields it needs. Gains start
        // at 1024, which is why the first case reads a gain of 1 without setting one.
        std::function<void (ModifierRecord&)> change;
        std::map<juce::String, juce::String> expected;
        std::vector<Child> children;
    };

    // A stored gain of 1024 is unity, so 512 reads as 0.5. Source type 45 is the modifier type 43
    // plus sub-index 2, which with chain 1 and priority 0 gives "Modifier 1 0 2". In the first
    // case slot 2 holds type 0, so slot 3 is not reached although its type is set. In the last
    // case the second output has length 0 and its stride of 9 is dropped.
    const Case cases[] {
        { "MPE X, MPE Y, then the empty slot ends the sources",
          [] (ModifierRecord& r) { r.sourceType = { 17, 9, 0, 1 }; r.sourceLength = { 8, 8, 8, 8 }; r.sourceStride = { 1, 2, 0, 0 }; },
          { { "modifierType", "None" } },
          { { "MetricSource", { { "index", "0" }, { "type", "MPE X" }, { "length", "8" }, { "stride", "1" }, { "gain", "1" } } },
            { "MetricSource", { { "index", "1" }, { "type", "MPE Y" }, { "stride", "2" } } } } },
        { "output of a modifier with its sub-index",
          [] (ModifierRecord& r) { r.sourceType[0] = 45; r.sourceChain[0] = 1; r.sourcePriority[0] = 0; r.sourceGain[0] = 512; },
          {},
          { { "MetricSource", { { "type", "Modifier 1 0 2" }, { "gain", "0.5" } } } } },
        { "unknown source type has an empty text",
          [] (ModifierRecord& r) { r.sourceType[0] = 5; },
          {},
          { { "MetricSource", { { "type", "" } } } } },
        { "events-in gain of unity",
          [] (ModifierRecord& r) { r.eventsInGain = 1024; r.eventsOutCurve = 3; },
          { { "eventsInGain", "1" }, { "eventsOutCurve", "3" } }, {} },
        { "events from a modifier",
          [] (ModifierRecord& r) { r.eventsInSource = 11; r.eventsInChain = 2; r.eventsInPriority = 1; },
          { { "eventsInSource", "Modifier 2 1" } }, {} },
        { "events from the secondary source",
          [] (ModifierRecord& r) { r.eventsInSource = 9; },
          { { "eventsInSource", "Secondary Note Source" } }, {} },
        { "MIDI file processor has no chords",
          [] (ModifierRecord& r) { r.type = 3; r.chainIndex = 4; r.prioIndex = 2; },
          { { "modifierType", "MIDI File Processor" }, { "chainIndex", "4" }, { "prioIndex", "2" } }, {} },
        { "type 7 is none",
          [] (ModifierRecord& r) { r.type = 7; },
          { { "modifierType", "None" } }, {} },
        { "one output",
          [] (ModifierRecord& r) { r.outLength = { 3, 0 }; r.outStride = { 2, 9 }; r.outCurve = { 4, 0 }; },
          {},
          { { "MetricOut", { { "index", "0" }, { "length", "3" }, { "stride", "2" }, { "curve", "4" } } } } },
    };

    for (const auto& c : cases)
    {
        ModifierRecord record;
        c.change (record);
        const auto tree = decodedEntry (record.toBase64());

        for (const auto& [name, value] : c.expected)
            EXPECT_EQ (tree[juce::Identifier (name)].toString(), value) << c.name << ": " << name;

        // The chord node must exist exactly when the type is 2, so a case of another type fails if
        // one turns up.
        EXPECT_EQ (tree.getChildWithName (ChordModifierParams::Ids::treeType).isValid(), record.type == 2) << c.name;

        // The chord node is left out so that the remaining children can be matched by position
        // with the expected ones.
        std::vector<juce::ValueTree> metricChildren;
        for (const auto& child : tree)
            if (! child.hasType (ChordModifierParams::Ids::treeType))
                metricChildren.push_back (child);

        // Has to stop the test on a mismatch, because the loop below indexes metricChildren by the
        // expected count.
        ASSERT_EQ (metricChildren.size(), c.children.size()) << c.name;

        for (size_t i = 0; i < c.children.size(); ++i)
        {
            EXPECT_TRUE (metricChildren[i].hasType (c.children[i].type)) << c.name;

            for (const auto& [name, value] : c.children[i].properties)
                EXPECT_EQ (metricChildren[i][juce::Identifier (name)].toString(), value) << c.name << ": " << name;
        }
    }
}

TEST (ModifierDecoder, ShortRecordsAreStoredBackWhole)
{
    // Three lengths below a whole record: no bytes, the 176 bytes of the new-entry text, and
    // "AgAA", which is the three bytes 2, 0, 0. Each must be stored back filled up to
    // ModifierRecord::size.
    for (const auto& text : { juce::String(), defaultNewModifierEntryData(), juce::String ("AgAA") })
    {
        const auto tree = decodedEntry (text);
        EXPECT_EQ (test::bytesOf (tree[ModifierEntry::Ids::modifierData].toString()).size(), ModifierRecord::size) << text;
    }
}

TEST (ModifierEntry, NewEntryDefaults)
{
    ModifierEntry entry;
    entry.attachOrCreate ({});

    // A new entry's texts differ from decoded ones: "MOD_NONE" against "None", "1.0" against "1",
    // "linear" against "0". Code that compares these properties has to expect both forms, and a
    // list test below uses the difference to tell whether decoding took place.
    EXPECT_EQ (entry.getModifierType(), "MOD_NONE");
    EXPECT_EQ (entry.getEventsInSource(), "default note source");
    EXPECT_EQ (entry.getEventsInLength(), "default");
    EXPECT_EQ (entry.getEventsInGain(), "1.0");
    EXPECT_EQ (entry.getEventsOutCurve(), "linear");
    EXPECT_EQ (entry.getChainIndex(), 0);
    EXPECT_EQ (entry.getPrioIndex(), 0);
    EXPECT_EQ (entry.getModifierData(), defaultNewModifierEntryData());
    EXPECT_EQ (entry.getModifierUuid(), "");
    EXPECT_EQ (entry.getGestureUuid(), "");
}

TEST (ModifierEntry, ChildrenAreAppendedAndFoundByIndex)
{
    ModifierEntry entry;
    entry.attachOrCreate ({});

    entry.setChordParams ("first major", "first minor");
    // A second call appends another chord node instead of replacing the first, and getChordParams
    // returns the first one, so the later values are stored but not seen through this getter.
    entry.setChordParams ("second major", "second minor");
    EXPECT_EQ (entry.getTree().getNumChildren(), 2);
    EXPECT_EQ (entry.getChordParams()["majorChordList"].toString(), "first major");

    entry.addMetricSource (0, "MPE X", "8", "1", "1");
    entry.addMetricSource (1, "MPE Y", "8", "1", "1");
    entry.addMetricOut (0, "3", "1", "0");

    EXPECT_EQ (entry.getNumMetricSources(), 2);
    EXPECT_EQ (entry.getNumMetricOuts(), 1);
    EXPECT_EQ (entry.getMetricSource (1)["type"].toString(), "MPE Y");
    // An index past the last source gives an invalid tree, so callers can probe with isValid.
    EXPECT_FALSE (entry.getMetricSource (2).isValid());
    EXPECT_TRUE (entry.getMetricOut (0).isValid());

    entry.removeChild (entry.getMetricSource (0));
    EXPECT_EQ (entry.getNumMetricSources(), 1);
}

TEST (ModifierEntry, CallbacksHearOwnPropertiesNotChildren)
{
    ModifierEntry entry;
    entry.attachOrCreate ({});

    // A ValueTree listener is also told about changes in nodes below the one it listens to, so the
    // entry has to pick out its own properties before it calls back.
    std::vector<juce::String> heard;
    entry.onModifierTypeChanged = [&] (const juce::String& v) { heard.push_back ("type " + v); };
    entry.onChainIndexChanged = [&] (int v) { heard.push_back ("chain " + juce::String (v)); };
    entry.onEventsInGainChanged = [&] (const juce::String& v) { heard.push_back ("gain " + v); };

    // Each setter gets a value other than the default, since ValueTree sends no message when a
    // property keeps its value. The expected vector therefore fixes both the count and the order
    // of the calls.
    entry.setModifierType ("Chord");
    entry.setChainIndex (2);
    entry.addMetricSource (0, "MPE X", "8", "1", "1");
    entry.getMetricSource (0).setProperty ("gain", "0.5", nullptr);     // a child's property, not the entry's
    entry.setEventsInGain ("0.5");

    EXPECT_EQ (heard, (std::vector<juce::String> { "type Chord", "chain 2", "gain 0.5" }));
}

TEST (ChordModifierParams, NewTreeKeepsTheDefaultSpacing)
{
    ChordModifierParams params;
    params.attachOrCreate ({});
    // A new node keeps this uneven padding and has no space at the end. The comparison is by exact
    // text, so tidying the default string would break it although the numbers stay the same.
    EXPECT_EQ (params.getMajorChordList(),
               "0, 7, 12, 16;         0, 7, 12, 15;         0, 7, 12, 15;         0, 4,  7, 16;         "
               "0, 4,  7, 12;         0, 3,  7, 12;         0, 3, 12, -4;         0, 4, 12, -5;");
    EXPECT_EQ (params.getMinorChordList(),
               "0, 3, 7, 0;        0, 3, 8, 0;        0, 4, 7, 0;        0, 3, 7, 0;        "
               "0, 3, 7, 0;        0, 4, 7, 0;        0, 4, 7, 0;        0, 3, 7, 0;");
}

TEST (ModifierList, RebuildsFromRecordsWithoutDecoding)
{
    struct Case { const char* name; std::vector<juce::String> texts; };
    // These texts are not whole records. Decoding would replace them with filled-up ones, so
    // getting them back unchanged shows that the list stores text as given, the empty string
    // included.
    const Case cases[] { { "none", {} }, { "three", { "AQ==", "", "junk" } } };

    for (const auto& c : cases)
    {
        ModifierList list;
        list.attachExisting (ModifierList::create());
        // Must be gone after the rebuild: in the empty case, a list that appended would still
        // return "old".
        list.addEntry (entryWithUuid ({}, "old"));
        list.setFromModifierData (c.texts);

        EXPECT_EQ (list.getModifierData(), c.texts) << c.name;
        // MOD_NONE is the undecoded default; the decoder would have written a text such as "None"
        // or "Chord".
        list.forEachEntry ([] (juce::ValueTree entry) { EXPECT_EQ (entry["modifierType"].toString(), "MOD_NONE"); });
    }
}

TEST (ModifierList, ExcludedEntriesAreNotActive)
{
    ModifierList list;
    list.attachExisting (ModifierList::create());
    list.addEntry (entryWithUuid ({}, "first"));
    // Marked by its UUID alone. The entry still counts in getNumEntries but is skipped by
    // getNumActiveEntries and getModifierData.
    list.addEntry (entryWithUuid (ModifierEntry::excludedModifierUuid, "hidden"));
    list.addEntry (entryWithUuid ("30d29e4a-9511-42c8-a612-39819592bc5f", "chord", 1));

    EXPECT_EQ (list.getNumEntries(), 3);
    EXPECT_EQ (list.getNumActiveEntries(), 2);
    EXPECT_EQ (list.getModifierData(), (std::vector<juce::String> { "first", "chord" }));
    // The lookup takes chain index, then priority. The third entry has chain 0 and priority 1; as
    // no entry is in chain 1, the next call gives an invalid tree.
    EXPECT_EQ (list.getEntry (0, 1)["modifierData"].toString(), "chord");
    EXPECT_FALSE (list.getEntry (1, 1).isValid());
}

TEST (ModifierChain, HoldsEntriesThenCompatibility)
{
    ModifierChain chain;
    chain.attachOrCreate ({});

    EXPECT_EQ (chain.getChainIndex(), 0);
    // A new chain already holds its compatibility node, so entries added later have to go in front
    // of it.
    ASSERT_EQ (chain.getTree().getNumChildren(), 1);
    EXPECT_TRUE (chain.getTree().getChild (0).hasType (CompatibilityEntry::Ids::treeType));

    chain.addEntry (entryWithUuid ({}, "p0", 0));
    chain.addEntry (entryWithUuid (ModifierEntry::excludedModifierUuid, "hidden", 1));
    chain.addEntry (entryWithUuid ({}, "p1", 1));
    // Setting a compatibility on a chain that already has one must still leave such a node last,
    // behind the entries.
    chain.setCompatibility (CompatibilityEntry::create());

    const auto tree = chain.getTree();
    EXPECT_TRUE (tree.getChild (tree.getNumChildren() - 1).hasType (CompatibilityEntry::Ids::treeType));
    EXPECT_EQ (chain.getNumEntries(), 3);
    EXPECT_EQ (chain.getNumActiveEntries(), 2);
    EXPECT_EQ (chain.getModifierData(), (std::vector<juce::String> { "p0", "p1" }));
    // Positions count excluded entries too: p0 is 0, hidden is 1 and p1 is 2. The priority lookup
    // below does not skip them either, so it can return an entry that getModifierData leaves out.
    EXPECT_EQ (chain.getEntry (2)["modifierData"].toString(), "p1");
    EXPECT_EQ (chain.getEntryByPriority (1)["modifierData"].toString(), "hidden");    // the first of that priority
    EXPECT_FALSE (chain.getEntryByPriority (5).isValid());
}
