/*
 * Follows a tuning from its description to its MIDI notes, through key names, intervals, scales,
 * entries and the built-in library. A note is (octave + 2) * 12 plus the key's pitch class plus
 * the interval's semitones, so octave 2 in G starts at 48 + 7 = 55. TuningEntry keeps description
 * and notes side by side in one tree, and several setters take a flag that decides whether the
 * notes are recomputed. The library test closes the circle by feeding the library's interval lists
 * back into an entry.
 */
#include "shell/ValueTreeHelpers.h"
#include "content/Interval.h"
#include "content/KeyNames.h"
#include "content/TuningEntry.h"
#include "content/TuningLibrary.h"
#include "content/TuningList.h"
#include "content/TuningScale.h"

#include "RecordOracle.h"

#include <gtest/gtest.h>

namespace
{
    // ValueTree nodes are reference counted, so the returned handle keeps the node alive after the
    // local wrapper is gone. Each call makes a separate tree, so the edits of one case do not
    // reach the next.
    juce::ValueTree newTuning()
    {
        TuningEntry entry;
        entry.attachOrCreate ({});
        return entry.getTree();
    }

    // An absent property gives an empty string, the same as one that holds empty text.
    juce::String prop (const juce::ValueTree& tree, const char* name)
    {
        return tree[juce::Identifier (name)].toString();
    }

    struct Property { const char* name; const char* value; };

    /** Every property of the table as the tree holds it. */
    void expectProperties (const juce::ValueTree& tree, std::initializer_list<Property> table)
    {
        for (const auto& p : table)
            EXPECT_EQ (prop (tree, p.name), p.value) << p.name;
    }

    // Hands out the library's own tree, filled by setTree, so that scales can be looked up in it
    // by category and name.
    juce::ValueTree loadedLibrary()
    {
        TuningLibrary library;
        library.attachOrCreate ({});
        library.setTree (makeBuiltInTuningLibraryTree());
        return library.getTree();
    }
}

// Either half of a pair name or the whole pair is accepted, so C# and Db both give 1. A lone # or
// b also gives 1 and empty text gives 0, while lower-case c and spellings such as E# or Cb give
// -1. TuningScale lets that -1 lower the root by a semitone.
TEST (KeyNames, NamesToPitchClasses)
{
    const std::pair<const char*, int> cases[] {
        { "C", 0 }, { "Db", 1 }, { "C#", 1 }, { "A#/Bb", 10 }, { "#", 1 }, { "b", 1 }, { "", 0 },
        { "B", 11 }, { "F#", 6 }, { "Gb", 6 }, { "c", -1 }, { "E#", -1 }, { "Cb", -1 }, { "H", -1 },
    };

    for (auto [name, pitchClass] : cases)
        EXPECT_EQ (keyNameToPitchClass (name), pitchClass) << "\"" << name << "\"";

    // An index outside the twelve names reads as empty text, so the -1 of an unknown key can be
    // used as an index.
    EXPECT_EQ (keyNames()[12], "");
    EXPECT_EQ (keyNames()[-1], "");
}

TEST (KeyNames, ScaleNames)
{
    // The name depends on the steps between the notes and not on where they begin: lists starting
    // at 55 and at 48 both give Major. Empty text falls back to Minor.
    const std::pair<const char*, const char*> fromNotes[] {
        { "48, 50, 52, 55, 57, 60, 62, 64", "Major Pentatonic" },
        { "48, 50, 51, 53, 55, 56, 58, 60", "Minor" },
        { "48, 51, 53, 55, 58, 60, 63, 65", "Minor Pentatonic" },
        { "55, 57, 59, 60, 62, 64, 66, 67", "Major" },
        { "48,50,52,53,55,57,59,60",        "Major" },      // the device's own form, without blanks
        { "",                               "Minor" },
    };

    for (auto [notes, name] : fromNotes)
        EXPECT_EQ (scaleNameFromSemitones (notes), name) << notes;

    // Of the indexes tried, only 1 gives a minor name; 2 and -1 fall back to Major.
    const std::pair<int, const char*> fromIndex[] { { 0, "Major" }, { 1, "Natural Minor" }, { 2, "Major" }, { -1, "Major" } };

    for (auto [index, name] : fromIndex)
        EXPECT_EQ (scaleNameForIndex (index), name) << index;
}

TEST (Interval, NamesToSemitones)
{
    // Numbers beyond the octave are reduced by sevens, with 12 semitones for each step: M10
    // becomes M3 plus one octave, 4 + 12 = 16, and m21 becomes m7 plus two, 10 + 24 = 34. The
    // octave count is limited to 1000000, which keeps the product inside an int.
    const std::pair<const char*, int> cases[] {
        { "P1", 0 }, { "M3", 4 }, { "m3", 3 }, { "A4", 6 }, { "d5", 6 }, { "A8", 13 }, { "d1", -1 },
        { "M9", 14 }, { "M10", 16 }, { "m10", 15 }, { "P11", 17 }, { "P15", 24 }, { "m21", 34 },
        // no row after the reduction: only the octaves count
        { "P2", 0 }, { "M4", 0 }, { "P9", 12 }, { "X9", 12 }, { "", 0 },
        { "M99999999999", 12 * 1000000 },        // a huge stored number costs nothing and cannot overflow
    };

    for (auto [name, semitones] : cases)
        EXPECT_EQ (Interval::fromName (name).semitones, semitones) << name;
}

TEST (Interval, SemitonesToNames)
{
    // The array index is the number of semitones. Some sizes have more than one name and only one
    // comes back: d5 reads as 6, but 6 is named A4, and A8 reads as 13, which is named m9. Going
    // from a name to semitones and back can therefore change the name.
    const char* const upward[] { "P1", "m2", "M2", "m3", "M3", "P4", "A4", "P5", "m6", "M6", "m7", "M7", "P8",
                                 "m9", "M9", "m10", "M10", "P11", "A11", "P12", "m13", "M13", "m14", "M14", "P15", "m16" };

    for (int semitones = 0; semitones < (int) std::size (upward); ++semitones)
        EXPECT_EQ (Interval::fromSemitones (semitones).getName(), upward[semitones]) << semitones;

    // Below zero the size is lost after the first step: -1 is d1, but -2 and -30 are both m0.
    EXPECT_EQ (Interval::fromSemitones (-1).getName(), "d1");
    EXPECT_EQ (Interval::fromSemitones (-2).getName(), "m0");
    EXPECT_EQ (Interval::fromSemitones (-30).getName(), "m0");
}

TEST (TuningScale, NotesFromOctaveKeyAndIntervals)
{
    struct Case { int octave; const char* key; const char* intervals; const char* notes; };
    // Notes are clamped to 0 to 127 one by one. Octave 8 in B starts at 131, so all eight become
    // 127; octave -3 in C starts at -12, so both become 0. If the list does not reach the octave,
    // the root plus 12 is added at the end: P1, M2, M3 on 48 gives 48, 50, 52, 60.
    const Case cases[] {
        { 2, "C",  "P1, M2, M3, P4, P5, M6, M7, P8",  "48, 50, 52, 53, 55, 57, 59, 60" },
        { 2, "G",  "P1, M2, M3, P4, P5, M6, M7, P8",  "55, 57, 59, 60, 62, 64, 66, 67" },
        { 2, "H",  "P1, M2, M3, P4, P5, M6, M7, P8",  "47, 49, 51, 52, 54, 56, 58, 59" },    // unknown key: B, an octave lower
        { 2, "C",  "P1, M2, m3, P4, P5, m6, m7",      "48, 50, 51, 53, 55, 56, 58, 60" },    // the octave closes the scale
        { 2, "C",  "P1, M2, M3, P5, M6, P8, M9, M10", "48, 50, 52, 55, 57, 60, 62, 64" },
        { 2, "C",  "P1,M2 ,  M3",                     "48, 50, 52, 60" },
        { 8, "B",  "P1, M2, M3, P4, P5, M6, M7, P8",  "127, 127, 127, 127, 127, 127, 127, 127" },
        { -3, "C", "P1, P8",                          "0, 0" },
        { 2, "C",  "",                                "" },                                   // no intervals, no notes
    };

    for (const auto& c : cases)
        EXPECT_EQ (TuningScale (c.octave, c.key, c.intervals).getNotesText(), c.notes) << c.key << " " << c.intervals;

    // The unknown key has pitch class -1, which puts the root at 47. Root and octave are read back
    // from that note: 47 = (1 + 2) * 12 + 11.
    EXPECT_EQ (TuningScale (2, "H", "P1").getRoot(), 11);
    EXPECT_EQ (TuningScale (2, "H", "P1").getOctave(), 1);
}

TEST (TuningScale, MapNote)
{
    const TuningScale cMajor (2, "C", "P1, M2, M3, P4, P5, M6, M7, P8");
    const TuningScale gMajor (2, "G", "P1, M2, M3, P4, P5, M6, M7, P8");
    // Has a ninth note, 62, at a position the eight notes of cMajor do not have.
    const TuningScale nineNotes (2, "C", "P1, M2, M3, P4, P5, M6, M7, P8, M9");

    // The scales are held by reference, so the objects above must outlive the table.
    struct Case { const char* name; int note; const TuningScale& from; const TuningScale& to; const char* type; int expected; };
    // RetainNotes moves a note to the same position in the other scale: 52 is third in C major and
    // becomes 59, third in G major. A note without a counterpart stays. RetainIntervals adds the
    // distance between the roots, 7 from C to G, whether or not the note is in the scale, so 125
    // becomes 132 and leaves the MIDI range.
    const Case cases[] {
        { "same position",          52, cMajor, gMajor, "RetainNotes", 59 },
        { "not in the scale",       49, cMajor, gMajor, "RetainNotes", 49 },
        { "position beyond target", 62, nineNotes, cMajor, "RetainNotes", 62 },
        { "shift by the roots",     49, cMajor, gMajor, "RetainIntervals", 56 },
        { "shift is not clamped",   125, cMajor, gMajor, "RetainIntervals", 132 },
        { "other type",             52, cMajor, gMajor, "Transpose", 52 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (mapNote (c.note, c.from, c.to, c.type), c.expected) << c.name;
}

// Later tests start from these defaults, so the notes from 55 to 67 appear there as the mark of an
// unchanged tuning.
TEST (TuningEntry, NewEntryIsGMajorInOctaveTwo)
{
    expectProperties (newTuning(), {
        { "name",              "Major" },
        { "type",              "tonal" },
        { "key",               "G" },
        { "midiOctave",        "2" },
        { "intervals",         "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "tuning",            "55, 57, 59, 60, 62, 64, 66, 67" },
        { "transpositionType", "RetainNotes" },
    });
}

TEST (TuningEntry, PercussionKeepsTheTonalDescription)
{
    const auto tree = TuningEntry::createPercussion ("percussion");

    // Intervals are measured from the first note, 36, whatever the order of the notes: 49 - 36 =
    // 13 is m9 and 70 - 36 = 34 is m21. Key, octave and name keep their defaults and do not
    // describe these notes.
    expectProperties (tree, {
        { "tuning",     "36, 38, 42, 49, 43, 45, 70, 51" },
        { "intervals",  "P1, M2, A4, m9, P5, M6, m21, m10" },
        { "type",       "percussion" },
        { "name",       "Major" },
        { "key",        "G" },
        { "midiOctave", "2" },
    });
    EXPECT_FALSE (tree.getParent().isValid());

    // The argument decides: with tonal the default notes stay.
    EXPECT_EQ (prop (TuningEntry::createPercussion ("tonal"), "tuning"), "55, 57, 59, 60, 62, 64, 66, 67");
}

TEST (TuningEntry, ChangingTheDescriptionRecomputesTheNotes)
{
    struct Case { const char* name; std::function<void (TuningEntry&)> change; const char* tuning; const char* key; const char* intervals; };
    // A scale that does not begin on P1 is rewritten from its own first note. In C, the list from
    // M2 to M9 gives 50 to 62; 50 is a D, so the key becomes D and the intervals are measured
    // again from 50. setKeyFromPitch wraps 19 to 7, which is G, but a negative pitch gives C
    // instead of counting down. The pair name C#/Db is stored as Db.
    const Case cases[] {
        { "key C",          [] (TuningEntry& t) { t.setKey ("C", true); },        "48, 50, 52, 53, 55, 57, 59, 60", "C", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "key pair name",  [] (TuningEntry& t) { t.setKey ("C#/Db", true); },    "49, 51, 53, 54, 56, 58, 60, 61", "Db", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "pentatonic",     [] (TuningEntry& t) { t.setKey ("C", true); t.setIntervals ("P1, M2, M3, P5, M6, P8, M9, M10", true); },
                            "48, 50, 52, 55, 57, 60, 62, 64", "C", "P1, M2, M3, P5, M6, P8, M9, M10" },
        { "octave 3",       [] (TuningEntry& t) { t.setMidiOctave (3, true); },   "67, 69, 71, 72, 74, 76, 78, 79", "G", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "scale not on P1", [] (TuningEntry& t) { t.setKey ("C", false); t.setIntervals ("M2, M3, A4, P5, M6, M7, A8, M9", true); },
                            "50, 52, 54, 55, 57, 59, 61, 62", "D", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "negative pitch", [] (TuningEntry& t) { t.setKeyFromPitch (-3); },      "48, 50, 52, 53, 55, 57, 59, 60", "C", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "pitch 19",       [] (TuningEntry& t) { t.setKeyFromPitch (19); },      "55, 57, 59, 60, 62, 64, 66, 67", "G", "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "without recompute", [] (TuningEntry& t) { t.setKey ("D", false); },    "55, 57, 59, 60, 62, 64, 66, 67", "D", "P1, M2, M3, P4, P5, M6, M7, P8" },
        // Scales that do not give eight notes leave the tuning as it was.
        { "six intervals",  [] (TuningEntry& t) { t.setIntervals ("P1, M2, M3, P4, P5", true); },
                            "55, 57, 59, 60, 62, 64, 66, 67", "G", "P1, M2, M3, P4, P5" },
        { "empty intervals", [] (TuningEntry& t) { t.setIntervals ({}, true); },  "55, 57, 59, 60, 62, 64, 66, 67", "G", "" },
    };

    for (const auto& c : cases)
    {
        TuningEntry entry;
        entry.attachExisting (newTuning());
        c.change (entry);

        // A refused scale still leaves its description behind: five intervals plus the closing
        // octave make six notes, so the old tuning stays next to the new intervals.
        EXPECT_EQ (entry.getTuning(), c.tuning) << c.name;
        EXPECT_EQ (entry.getKey(), c.key) << c.name;
        EXPECT_EQ (entry.getIntervals(), c.intervals) << c.name;
    }
}

// Works from notes back to intervals. Eight numbers from 0 to 127 are needed; with anything else
// the whole tree stays as it was. Intervals count from the first note, so 59 after 60 gives -1,
// which is d1, and 58 gives m0.
TEST (TuningEntry, ComputeNotesTakesExactlyEightMidiNotes)
{
    struct Case { const char* text; bool taken; const char* intervals; };
    const Case cases[] {
        { "55, 57, 59, 60, 62, 64, 66, 67",   true,  "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "60,62,64,65,67,69,71,72",          true,  "P1, M2, M3, P4, P5, M6, M7, P8" },
        { "60, 59, 62, 64, 65, 67, 69, 71",   true,  "P1, d1, M2, M3, P4, P5, M6, M7" },
        { "60, 58, 62, 64, 65, 67, 69, 71",   true,  "P1, m0, M2, M3, P4, P5, M6, M7" },
        { "55, 57, 59, 60, 62, 64, 66",       false, nullptr },
        { "55, 57, 59, 60, 62, 64, 66, 67, 69", false, nullptr },
        { "55, 57, 59, 60, 62, 64, 66, 128",  false, nullptr },
        { "-1, 57, 59, 60, 62, 64, 66, 67",   false, nullptr },
        { "",                                 false, nullptr },
    };

    for (const auto& c : cases)
    {
        TuningEntry entry;
        entry.attachExisting (newTuning());
        // A deep copy is needed, as a plain handle would share the node and change along with it.
        const auto before = entry.getTree().createCopy();

        entry.computeNotes (c.text, true);

        if (c.taken)
        {
            EXPECT_EQ (entry.getTuning(), c.text);     // stored as given
            EXPECT_EQ (entry.getIntervals(), c.intervals) << c.text;
        }
        else
        {
            EXPECT_TRUE (entry.getTree().isEquivalentTo (before)) << c.text;
        }
    }
}

TEST (TuningEntry, TypeAndTranspositionAcceptTheirTwoValuesOnly)
{
    TuningEntry entry;
    entry.attachExisting (newTuning());

    // Values outside the accepted pair are ignored and the old ones stay.
    entry.setType ("drums");
    entry.setTranspositionType ("Transpose");
    EXPECT_EQ (entry.getType(), "tonal");
    EXPECT_EQ (entry.getTranspositionType(), "RetainNotes");

    entry.setTranspositionType ("RetainIntervals");
    EXPECT_EQ (entry.getTranspositionType(), "RetainIntervals");

    // A percussion entry without notes gets the drum notes.
    juce::ValueTree bare (TuningEntry::Ids::treeType);
    TuningEntry drums;
    drums.attachExisting (bare);
    // Only an entry without notes is filled this way. In CallbacksFollowTheirProperties the same
    // call on an entry with notes brings no tuning event.
    drums.setType ("percussion");
    EXPECT_EQ (drums.getTuning(), "36, 38, 42, 49, 43, 45, 70, 51");
}

TEST (TuningEntry, MinorUnlessTheNameSaysMajor)
{
    // Looks for Major anywhere in the name and respects case, so major and an empty name both
    // count as minor.
    const std::pair<const char*, bool> cases[] { { "", true }, { "Major", false }, { "Major Pentatonic", false },
                                                 { "Natural Minor", true }, { "major", true } };

    for (auto [name, minor] : cases)
    {
        juce::ValueTree tree (TuningEntry::Ids::treeType);
        tree.setProperty ("name", name, nullptr);
        EXPECT_EQ (TuningEntry::isMinor (tree), minor) << name;
    }
}

TEST (TuningEntry, CallbacksFollowTheirProperties)
{
    TuningEntry entry;
    entry.attachExisting (newTuning());

    std::vector<juce::String> heard;
    entry.onNameChanged      = [&] (const juce::String& v) { heard.push_back ("name " + v); };
    entry.onKeyChanged       = [&] (const juce::String& v) { heard.push_back ("key " + v); };
    entry.onTuningChanged    = [&] (const juce::String& v) { heard.push_back ("tuning " + v); };
    entry.onIntervalsChanged = [&] (const juce::String& v) { heard.push_back ("intervals " + v); };
    entry.onTypeChanged      = [&] (const juce::String& v) { heard.push_back ("type " + v); };

    entry.setName ("Natural Minor");
    entry.setType ("percussion");
    // The octave has no callback here, and with false the notes are not recomputed, so nothing is
    // added to heard.
    entry.setMidiOctave (4, false);
    entry.computeNotes ("36, 37, 38, 39, 40, 41, 42, 43", true);

    // The derived intervals are written without notifying this wrapper.
    EXPECT_EQ (heard, (std::vector<juce::String> { "name Natural Minor", "type percussion", "tuning 36, 37, 38, 39, 40, 41, 42, 43" }));
}

TEST (TuningEntry, PresetTuningUnderASongScale)
{
    const auto library = loadedLibrary();

    // Leaves the tuning property out, so the expected notes have to come from the description.
    const auto tuning = [] (const char* name, const char* type, const char* key, int octave, const char* intervals)
    {
        juce::ValueTree tree (TuningEntry::Ids::treeType);
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("type", type, nullptr);
        tree.setProperty ("key", key, nullptr);
        tree.setProperty ("midiOctave", octave, nullptr);
        tree.setProperty ("intervals", intervals, nullptr);
        return tree;
    };

    const auto minorPentatonic = tuning ("Minor Pentatonic", "tonal", "A", 1, "P1, m3, P4, P5, m7, P8, m10, P11");
    const auto drums = [] { auto t = TuningEntry::createPercussion ("percussion"); return t; }();

    struct Case { const char* name; juce::ValueTree preset; juce::ValueTree song; const char* notes; };
    // The key comes from the song and the octave from the preset: a preset in octave 1 under a
    // song in D starts at 36 + 2 = 38, although the song says octave 2. A pentatonic preset stays
    // pentatonic, and the song decides between major and minor. A tonal preset takes the song's
    // intervals, so Eb in octave 3 starts at 60 + 3 = 63.
    const Case cases[] {
        { "pentatonic under major uses Major Pentatonic", minorPentatonic,
          tuning ("Major", "tonal", "D", 2, "P1, M2, M3, P4, P5, M6, M7, P8"),        "38, 40, 42, 45, 47, 50, 52, 54" },
        { "pentatonic under minor uses Minor Pentatonic", minorPentatonic,
          tuning ("Natural Minor", "tonal", "D", 2, "P1, M2, m3, P4, P5, m6, m7, P8"), "38, 41, 43, 45, 48, 50, 53, 55" },
        { "pentatonic song keeps its own scale", minorPentatonic,
          tuning ("Major Pentatonic", "tonal", "E", 2, "P1, M2, M3, P5, M6, P8, M9, M10"), "40, 42, 44, 47, 49, 52, 54, 56" },
        { "tonal preset takes scale and key", tuning ("Major", "tonal", "C", 3, "P1, M2, M3, P4, P5, M6, M7, P8"),
          tuning ("Natural Minor", "tonal", "Eb", 0, "P1, M2, m3, P4, P5, m6, m7, P8"),  "63, 65, 66, 68, 70, 71, 73, 75" },
        { "percussion keeps its notes", drums,
          tuning ("Major", "tonal", "D", 2, "P1, M2, M3, P4, P5, M6, M7, P8"),        "36, 38, 42, 49, 43, 45, 70, 51" },
        { "no song keeps the preset", newTuning(), {},                                 "55, 57, 59, 60, 62, 64, 66, 67" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TuningEntry::setFromLibrary (c.preset, c.song, library), c.notes) << c.name;

    // Without a library argument, the one beside the preset's tree is found.
    juce::ValueTree root ("Root");
    juce::ValueTree preset ("PresetEntry");
    // A node can have only one parent, so copies are added and the originals stay free for the
    // other cases. The library has to be reached by going up from the preset's tuning to Root.
    root.appendChild (preset, nullptr);
    root.appendChild (library.createCopy(), nullptr);
    preset.appendChild (minorPentatonic.createCopy(), nullptr);

    // Preset and song match the first row above, so the notes must match it too.
    EXPECT_EQ (TuningEntry::setFromLibrary (preset.getChild (0), tuning ("Major", "tonal", "D", 2, "P1, M2, M3, P4, P5, M6, M7, P8"), {}),
               "38, 40, 42, 45, 47, 50, 52, 54");
}

TEST (TuningEntry, RetunePatternDataRetainsNotes)
{
    // C major to G major, same positions; 61 is not in C major and stays.
    const std::vector<uint8_t> events { 0x00, 0, 0, 52, 90, 0, 0, 1,
                                        0x00, 0, 0, 61, 90, 0, 2, 0 };
    auto source = newTuning();
    TuningEntry sourceEntry;
    sourceEntry.attachExisting (source);
    sourceEntry.setKey ("C", true);

    TuningEntry target;
    target.attachExisting (newTuning());

    // The events are eight bytes long with the note in byte 3. The first note, 52, is third in C
    // major and becomes 59, third in G major; the 61 at byte 11 and the other bytes must come back
    // as they were.
    auto expected = events;
    expected[3] = 59;
    EXPECT_EQ (test::bytesOf (target.retunePatternData (test::base64Of (events), source)), expected);

    EXPECT_EQ (target.retunePatternData ({}, source), "");
    // With no valid source, or with no tree attached to the entry itself, there is no pair of
    // scales to map between, and the text is returned as given.
    EXPECT_EQ (target.retunePatternData ("AAAA", {}), "AAAA");

    TuningEntry unbound;
    EXPECT_EQ (unbound.retunePatternData ("AAAA", source), "AAAA");
}

TEST (TuningLibrary, BuiltInLibraryLoadsNineTunings)
{
    TuningLibrary library;
    library.attachOrCreate ({});

    int listsAdded = 0;
    library.onListAdded = [&] (juce::ValueTree) { ++listsAdded; };

    // The extra child must be skipped, so only two lists are reported. The comparison with
    // parsedBefore shows that setTree copies: moving the nodes would take them out of parsed.
    auto parsed = makeBuiltInTuningLibraryTree();
    parsed.appendChild (juce::ValueTree ("NotAList"), nullptr);
    const auto parsedBefore = parsed.createCopy();
    library.setTree (parsed);

    EXPECT_TRUE (parsed.isEquivalentTo (parsedBefore));
    EXPECT_EQ (listsAdded, 2);

    const auto tree = library.getTree();
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (prop (tree.getChild (0), "category"), "percussion");

    TuningList percussion, tonal;
    percussion.attachExisting (tree.getChild (0));
    tonal.attachExisting (tree.getChild (1));
    EXPECT_FALSE (percussion.getKeySelection());
    EXPECT_TRUE (tonal.getKeySelection());
    // Three drum kits and six tonal tunings, the ones looked up by name below.
    EXPECT_EQ (tree.getChild (0).getNumChildren() + tree.getChild (1).getNumChildren(), 9);

    // Every tonal tuning, in C and in Eb an octave lower, worked by hand from its intervals.
    struct Case { const char* name; const char* inC2; const char* inEb1; };
    // The first list starts at 48 and the second at 36 + 3 = 39, so within a row each note of the
    // second is 9 lower.
    const Case tonalCases[] {
        { "Major",            "48, 50, 52, 53, 55, 57, 59, 60", "39, 41, 43, 44, 46, 48, 50, 51" },
        { "Natural Minor",    "48, 50, 51, 53, 55, 56, 58, 60", "39, 41, 42, 44, 46, 47, 49, 51" },
        { "Harmonic Minor",   "48, 50, 51, 53, 55, 56, 59, 60", "39, 41, 42, 44, 46, 47, 50, 51" },
        { "Melodic Minor",    "48, 50, 51, 53, 55, 57, 59, 60", "39, 41, 42, 44, 46, 48, 50, 51" },
        { "Major Pentatonic", "48, 50, 52, 55, 57, 60, 62, 64", "39, 41, 43, 46, 48, 51, 53, 55" },
        { "Minor Pentatonic", "48, 51, 53, 55, 58, 60, 63, 65", "39, 42, 44, 46, 49, 51, 54, 56" },
    };

    for (const auto& c : tonalCases)
    {
        const auto found = TuningList::findEntry (tree, "tonal", c.name);
        ASSERT_TRUE (found.isValid()) << c.name;

        TuningEntry entry;
        entry.attachExisting (newTuning());
        // Intervals and octave are set without recomputing, and setKey then does it once with all
        // three in place. The second round changes only octave and key, because intervals that
        // begin on P1 are not rewritten.
        entry.setIntervals (prop (found, "intervals"), false);
        entry.setMidiOctave (2, false);
        entry.setKey ("C", true);
        EXPECT_EQ (entry.getTuning(), c.inC2) << c.name;

        entry.setMidiOctave (1, false);
        entry.setKey ("Eb", true);
        EXPECT_EQ (entry.getTuning(), c.inEb1) << c.name;
    }

    for (const char* kit : { "All Kicks", "Drum Kit", "Electro Kit" })
    {
        // The copy keeps the writes of setType out of the library. Copying an invalid tree gives
        // an invalid one, so the next check still catches a kit that was not found.
        auto found = TuningList::findEntry (tree, "percussion", kit).createCopy();
        ASSERT_TRUE (found.isValid()) << kit;

        TuningEntry entry;
        entry.attachExisting (found);
        entry.setType ("percussion");
        EXPECT_EQ (entry.getTuning(), "36, 38, 42, 49, 43, 45, 70, 51") << kit;
    }

    EXPECT_FALSE (TuningList::findEntry (tree, "tonal", "Dorian").isValid());      // commented out of the library
    // The category is matched with case, so Tonal finds nothing.
    EXPECT_FALSE (TuningList::findEntry (tree, "Tonal", "Major").isValid());
}
