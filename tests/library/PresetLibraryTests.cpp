/*
 * Exercises the preset and song libraries in memory: filing presets into one list per mode,
 * keeping lists in name order, and finding, moving and removing entries by uuid. Several tests do
 * the same work by two routes and require equal results, such as sorting against inserting in
 * order, or a library with a uuid index against one without. Presets are ValueTrees with a single
 * parent, so adding one to a list takes it out of its old one, and tests that need it in two
 * places build or copy it. Only song duplication writes to disk, inside a temporary folder.
 */
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "shell/Pathfinder.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
    // The default uuid is a fresh random one and not null, because juce::Uuid's default
    // constructor generates an id. Two calls without a uuid therefore make two distinct presets.
    juce::ValueTree makePreset (KiruMode::ModeId mode, const juce::String& name, const juce::Uuid& uuid = {})
    {
        PresetEntry preset (mode);
        preset.setName (name);
        preset.setUuid (uuid);
        return preset.getTree();
    }

    juce::StringArray namesOf (const juce::ValueTree& parent)
    {
        juce::StringArray names;
        for (const auto& child : parent)
            names.add (child["name"].toString());
        return names;
    }

    // Returns only the tree; it is reference counted and lives on after the library object that
    // made it is gone.
    juce::ValueTree makeLibraryTree()
    {
        PresetLibrary library;
        library.attachOrCreate ({});
        return library.getTree();
    }
}

TEST (PresetLibraryTests, NewLibraryHasFourEmptyLists)
{
    PresetLibrary library;
    library.attachOrCreate ({});
    ASSERT_EQ (library.getTree().getNumChildren(), 4);

    const char* modes[] = { "Drums", "Bass", "Chords", "Lead" };
    // The loop index serves as child position and as mode id, so the lists have to stand in the
    // order of the ids: Drums 0, Bass 1, Chords 2, Lead 3.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (library.getTree().getChild (i).getType().toString(), "PresetList");
        EXPECT_EQ (library.getTree().getChild (i)["mode"].toString(), modes[i]);
        EXPECT_EQ (library.getTree().getChild (i).getNumChildren(), 0);
        EXPECT_EQ (library.getListForMode ((KiruMode::ModeId) i), library.getTree().getChild (i));
    }

    // Modes without a list give an invalid tree, so a caller has to check before adding to what
    // comes back.
    EXPECT_FALSE (library.getListForMode (KiruMode::Invalid).isValid());
    EXPECT_FALSE (library.getListForMode (KiruMode::Mixer).isValid());
}

// Digits compare as numbers and case is ignored: "preset 2" comes before "Preset 10", where a
// plain text comparison would put 10 first. Songs go through the same cases, so both libraries
// have to order names alike.
TEST (PresetLibraryTests, NaturalCaseInsensitiveSort)
{
    struct Case { juce::StringArray given; juce::StringArray sorted; };
    const Case cases[] = {
        { { "Preset 10", "preset 2", "Preset 1" }, { "Preset 1", "preset 2", "Preset 10" } },
        { { "b", "A", "c2", "c10", "C1" }, { "A", "b", "C1", "c2", "c10" } },
        { { "only" }, { "only" } },
    };

    for (const auto& c : cases)
    {
        PresetList list (PresetList::create ("Bass"));
        for (const auto& name : c.given)
            list.addPreset (makePreset (KiruMode::Bass, name, juce::Uuid()));
        list.sortByName();
        EXPECT_EQ (namesOf (list.getTree()), c.sorted) << c.given.joinIntoString ("|");

        SongLibrary songs;
        songs.attachOrCreate ({});
        for (const auto& name : c.given)
        {
            SongEntry song;
            song.setName (name);
            songs.addSong (song.getTree());
        }
        songs.sortSongs();
        EXPECT_EQ (namesOf (songs.getTree()), c.sorted) << c.given.joinIntoString ("|");
    }
}

TEST (PresetLibraryTests, ListCallbacksAndLookups)
{
    PresetList list (PresetList::create ("Chords"));
    std::vector<juce::String> heard;
    list.onPresetAdded = [&] (juce::ValueTree p) { heard.push_back ("add " + p["name"].toString()); };
    list.onPresetRemoved = [&] (juce::ValueTree p) { heard.push_back ("remove " + p["name"].toString()); };
    list.onPresetMoved = [&] (int from, int to) { heard.push_back ("move " + juce::String (from) + " " + juce::String (to)); };
    list.onModeChanged = [&] (const juce::String& mode) { heard.push_back ("mode " + mode); };
    // Callbacks are heard from here on, so the handlers are set first and the two additions below
    // are both recorded.
    list.setListening (true);

    const juce::Uuid uuid;
    list.addPreset (makePreset (KiruMode::Chords, "b", uuid));
    list.addPreset (makePreset (KiruMode::Chords, "a", juce::Uuid()));
    // The list holds b, a. Sorting takes a from index 1 to index 0, which is the single "move 1 0"
    // expected below.
    list.sortByName();
    // Index 0 is now a. Changing the mode of one preset reports the list's own mode, "Chords", and
    // not the new "Lead".
    list.getPresetAt (0).setProperty ("mode", "Lead", nullptr);
    list.removePresetByUuid (uuid);
    EXPECT_EQ (heard, (std::vector<juce::String> { "add b", "add a", "move 1 0", "mode Chords", "remove b" }));

    EXPECT_FALSE (list.getPresetAt (-1).isValid());
    EXPECT_FALSE (list.getPresetAt (list.getNumPresets()).isValid());
    EXPECT_EQ (list.findByName ("a"), list.getPresetAt (0));
    // Lookup by name respects case, unlike the sort, which ignores it.
    EXPECT_FALSE (list.findByName ("A").isValid());
    // Ends the callbacks while heard, which they capture by reference, is still alive: it was
    // declared after list and is destroyed before it.
    list.setListening (false);
}

TEST (PresetLibraryTests, FilingByFolderName)
{
    test::ScopedTestFolder root;
    const auto libraryTree = makeLibraryTree();
    PresetLibrary library;
    // Attaches to a tree that has its four lists already, so presets are filed into those.
    library.attachExisting (libraryTree);

    // A null filedUnder means the preset must end up in no list. The folder decides and ownMode
    // does not: a Lead preset in the folder Chord goes to Chords.
    struct Case { const char* folder; const char* ownMode; const char* filedUnder; };
    // Only the nearest folder counts, so Lead/Drums files under Drums. Names match by case, an
    // ending like .old is dropped, and .Lead leaves nothing before its dot. %61 is the escape for
    // a, so a folder really named Le%61d must not be unescaped into Lead.
    const Case cases[] = {
        { "Presets/Chord", "Lead", "Chords" },
        { "Presets/Drum", "Bass", "Drums" },
        { "Presets/Lead", "Lead", "Lead" },
        { "Presets/Bass", "Drums", "Bass" },
        { "Presets/chord", "Chords", nullptr },
        { "Presets/Mixer", "Chords", nullptr },
        { "Presets", "Chords", nullptr },
        // The folder's name is read off the file's URL: escapes, extensions and odd characters.
        { "My Presets/Bass", "Lead", "Bass" },
        { "Presets/Bass.old", "Lead", "Bass" },
        { "Presets/.Lead", "Bass", nullptr },
        { "Presets/Lead+", "Bass", nullptr },
        { "Presets/Lead 2", "Bass", nullptr },
        { "Presets/Le%61d", "Bass", nullptr },
        { "Presets/Lead/Drums", "Bass", "Drums" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        PresetEntry preset (KiruMode::fromName (c.ownMode));
        // A new uuid per case keeps the lookups apart, since all cases share one library.
        const juce::Uuid uuid;
        preset.setUuid (uuid);
        preset.setUrl ((root / c.folder).getChildFile ("p_" + uuid.toString() + ".veltpreset"));
        library.addPresetFromFolder (preset);

        const auto file = preset.getFile();
        // The mode read from the URL text has to agree with the one worked out from the real
        // parent folder by juce::File, so the two ways of naming a folder cannot drift apart.
        EXPECT_EQ (PresetLibrary::modeOfFolderInUrl (preset.getUrlText()),
                   KiruMode::fromName (file.getParentDirectory().getFileNameWithoutExtension()));

        const auto found = library.findPresetByUuid (uuid);
        if (c.filedUnder == nullptr)
            EXPECT_FALSE (found.isValid());
        else
            EXPECT_EQ (found.getParent()["mode"].toString(), c.filedUnder);
    }
}

TEST (PresetLibraryTests, OnlyAFileIsFiledByItsFolder)
{
    // The first URL has a Bass folder but is not a file URL, the second is empty, and the third is
    // a file with no named folder above it. All give Invalid.
    for (const auto* url : { "kiru://device/Presets/Bass/p.veltpreset", "", "file:///p.veltpreset" })
    {
        SCOPED_TRACE (url);
        EXPECT_EQ (PresetLibrary::modeOfFolderInUrl (url), KiruMode::Invalid);
    }
}

TEST (PresetLibraryTests, AddContainsAndRemove)
{
    PresetLibrary library;
    library.attachOrCreate ({});
    const juce::Uuid uuid;
    PresetEntry preset (makePreset (KiruMode::Bass, "p", uuid));

    library.addPresetToMode (preset, KiruMode::Bass);
    // Adding the same preset again leaves one entry, so callers may repeat the call.
    library.addPresetToMode (preset, KiruMode::Bass);
    EXPECT_EQ (library.getListForMode (KiruMode::Bass).getNumChildren(), 1);
    EXPECT_TRUE (library.containsPreset (preset));
    EXPECT_TRUE (library.containsUuidInMode (KiruMode::Bass, uuid));
    EXPECT_FALSE (library.containsUuidInMode (KiruMode::Invalid, uuid));
    // A null uuid counts as not contained, and an invalid mode has no list to look in.
    EXPECT_FALSE (library.containsUuidInMode (KiruMode::Bass, juce::Uuid::null()));

    library.addPresetToMode (preset, KiruMode::Lead);   // moves: a tree has one parent
    EXPECT_EQ (library.getListForMode (KiruMode::Bass).getNumChildren(), 0);
    EXPECT_EQ (library.getListForMode (KiruMode::Lead).getNumChildren(), 1);

    // A copy of the same uuid in a second list.
    PresetList (library.getListForMode (KiruMode::Drums)).addPreset (preset.getTree().createCopy());
    // A null uuid removes nothing. The call after it has to clear both the original in Lead and
    // the copy in Drums, so it cannot stop at the first match.
    library.removePresetFromAllLists (juce::Uuid::null());
    EXPECT_TRUE (library.findPresetByUuid (uuid).isValid());
    library.removePresetFromAllLists (uuid);
    EXPECT_FALSE (library.findPresetByUuid (uuid).isValid());

    // The list is chosen by the mode argument, while containsPreset goes by the preset's own mode.
    // Filed under Chords but marked Invalid, the preset is found by uuid in Chords and yet not
    // reported as contained.
    PresetEntry invalidMode (makePreset (KiruMode::Invalid, "x", uuid));
    library.addPresetToMode (invalidMode, KiruMode::Chords);
    EXPECT_TRUE (library.containsUuidInMode (KiruMode::Chords, uuid));
    EXPECT_FALSE (library.containsPreset (invalidMode));
}

//==================================================================================================
TEST (SongLibraryTests, LookupsAndUniqueNames)
{
    SongLibrary songs;
    songs.attachOrCreate ({});
    const juce::Uuid uuid;
    SongEntry groove;
    groove.setName ("Groove");
    groove.setUuid (uuid);
    songs.addSong (groove.getTree());
    SongEntry other;
    other.setName ("Groove (1)");
    other.setUuid (juce::Uuid());
    songs.addSong (other.getTree());

    EXPECT_EQ (songs.getSong (uuid, "ignored"), groove.getTree());
    EXPECT_FALSE (songs.findSong (juce::Uuid(), "Groove")) << "a uuid never falls back to the name";
    EXPECT_TRUE (songs.findSong (juce::Uuid::null(), "Groove"));
    // Without a uuid the name is used, but an empty name matches nothing.
    EXPECT_FALSE (songs.findSong (juce::Uuid::null(), ""));
    // "Groove" and "Groove (1)" are both taken, so the number counts on to 2. A name not in use
    // comes back unchanged.
    EXPECT_EQ (songs.uniqueSongName ("Groove"), "Groove (2)");
    EXPECT_EQ (songs.uniqueSongName ("Fresh"), "Fresh");
    EXPECT_TRUE (songs.containsEntry (groove));

    // Uuid::toString writes lower case. A uuid stored in capitals is not found, so the stored text
    // has to keep that form.
    groove.getTree().setProperty ("uuid", uuid.toString().toUpperCase(), nullptr);
    EXPECT_FALSE (songs.findByUuid (uuid).isValid());

    const auto longName = juce::String::repeatedString ("x", 60);
    SongEntry longSong;
    longSong.setName (longName);
    songs.addSong (longSong.getTree());
    // A long name is cut to 58 characters before the number goes on, so 60 x's become 58 plus the
    // four of " (1)", 62 in all.
    EXPECT_EQ (songs.uniqueSongName (longName), longName.substring (0, 58) + " (1)");

    // An index past the end is ignored. Of the three songs only the one removed by uuid goes,
    // which leaves two.
    songs.removeSongAt (99);
    songs.removeByUuid (other.getUuid());
    EXPECT_EQ (songs.getNumSongs(), 2);
}

TEST (SongLibraryTests, DuplicateSavesAFreshCopy)
{
    test::ScopedTestFolder root;
    // Points the folder lookups at the temporary root, so the copy is not written among the user's
    // own songs. It has to be in place before duplicateSong asks for a path.
    test::ScopedFolderOverrides overrides (root.get());

    SongLibrary songs;
    songs.attachOrCreate ({});
    SongEntry factory;
    factory.setName ("Rock/Pop");
    factory.setUuid (juce::Uuid());
    factory.setFactory (true);
    factory.setReadOnly (true);
    // The copy has to keep this reference; it is checked below through the uuid at the end of the
    // file name.
    factory.getPresetRef (KiruMode::Lead).setFileName ("Lead_0123456789abcdef0123456789abcdef.veltpreset");
    songs.addSong (factory.getTree());
    // A deep copy taken before the call, as a second handle to the same tree would change along
    // with it and the later comparison would prove nothing.
    const auto before = factory.getTree().createCopy();

    juce::File path;
    ASSERT_TRUE (songs.duplicateSong (factory.getTree(), &path).wasOk());
    ASSERT_TRUE (path.existsAsFile());
    EXPECT_EQ (path.getParentDirectory(), Pathfinder::getSongsFolder (Pathfinder::getMakerFolder (1, "Common"), false));

    SongEntry copy;
    ASSERT_TRUE (copy.load (path).wasOk());
    EXPECT_EQ (copy.getName(), "Rock/Pop (1)");
    EXPECT_NE (copy.getUuid(), factory.getUuid());
    // The slash stays in the song's name but is dropped from the file name, where it would
    // separate folders. The uuid in the file name is the copy's new one.
    EXPECT_EQ (path.getFileName(), "RockPop (1)_" + copy.getUuid().toString() + ".veltsong");
    // The source is marked factory and read-only; the copy has to lose both marks.
    EXPECT_FALSE (copy.isFactory());
    EXPECT_FALSE (copy.isReadOnly());
    EXPECT_EQ (copy.getPresetFile (KiruMode::Lead), juce::Uuid ("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE (factory.getTree().isEquivalentTo (before));
    // Duplicating only writes the file. The library still holds one song, so a caller that wants
    // the copy listed has to add it.
    EXPECT_EQ (songs.getNumSongs(), 1);
}

TEST (PresetLibraryTests, InsertingInNameOrderGivesTheSortedOrder)
{
    // The names "same", "Same" and "SAME" are equal to the sort, so they have to keep their order
    // of arrival: a, same, Same, SAME. Both the sort and the insertion have to be stable for the
    // results to match.
    struct Case { juce::StringArray given; };
    const Case cases[] = {
        { { "Preset 10", "preset 2", "Preset 1" } },
        { { "b", "A", "c2", "c10", "C1" } },
        { { "z", "y", "x", "w" } },
        { { "same", "Same", "a", "SAME" } },
        { { "only" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given.joinIntoString ("|"));
        PresetList sorted (PresetList::create ("Bass"));
        PresetList inserted (PresetList::create ("Bass"));
        SongLibrary songs;
        songs.attachOrCreate ({});

        for (const auto& name : c.given)
        {
            sorted.addPreset (makePreset (KiruMode::Bass, name));
            // Makes a second preset for this list, since putting the first one here would take it
            // out of the sorted list.
            insertChildInNameOrder (inserted.getTree(), makePreset (KiruMode::Bass, name));
            SongEntry song;
            song.setName (name);
            songs.insertSongInNameOrder (song.getTree());
        }

        sorted.sortByName();
        EXPECT_EQ (namesOf (inserted.getTree()), namesOf (sorted.getTree()));
        EXPECT_EQ (namesOf (songs.getTree()), namesOf (sorted.getTree()));

        // A list in order already is left alone by the sort.
        int moves = 0;
        inserted.onPresetMoved = [&] (int, int) { ++moves; };
        inserted.setListening (true);
        inserted.sortByName();
        // The sort must report no moves on a list built in order; otherwise listeners would be
        // told of changes that did not happen.
        EXPECT_EQ (moves, 0);
        inserted.setListening (false);
    }
}

TEST (PresetLibraryTests, WhereverTheSearchStartsThePlaceIsTheSame)
{
    // The place is after every name that does not sort after the new one, so among equal names
    // the newest comes last; the hint only says where to start looking.
    const juce::StringArray listed { "a", "b", "b", "c10", "e" };
    struct Case { const char* name; int place; };
    // The places follow the natural order: "A" equals "a" and goes after it at 1, "b" goes after
    // both b's at 3, "c2" comes before "c10" at 3 and "c11" after it at 4.
    const Case cases[] = { { "0", 0 }, { "A", 1 }, { "b", 3 }, { "c2", 3 }, { "c11", 4 }, { "d", 4 }, { "z", 5 } };

    for (const auto& c : cases)
    {
        // Runs the hint from -2 to 7 on a list of five, so hints before the start and past the end
        // are covered and have to be harmless. The list is built anew each time because every
        // insertion changes it.
        for (int hint = -2; hint <= listed.size() + 2; ++hint)
        {
            SCOPED_TRACE (juce::String (c.name) + " from " + juce::String (hint));
            PresetList list (PresetList::create ("Bass"));
            for (const auto& name : listed)
                list.getTree().appendChild (makePreset (KiruMode::Bass, name), nullptr);

            const auto preset = makePreset (KiruMode::Bass, c.name);
            // The returned index has to be where the preset really went, which the next line
            // confirms from the tree itself.
            EXPECT_EQ (insertChildInNameOrder (list.getTree(), preset, hint), c.place);
            EXPECT_EQ (list.getTree().indexOf (preset), c.place);
        }
    }
}

TEST (PresetLibraryTests, InsertingFromAFolderTakesThePresetFromItsOldList)
{
    test::ScopedTestFolder root;
    PresetLibrary library;
    library.attachOrCreate ({});

    for (const auto* name : { "c", "a" })
    {
        PresetEntry preset (makePreset (KiruMode::Lead, name, juce::Uuid()));
        preset.setUrl ((root / "Presets/Lead").getChildFile (juce::String (name) + "_" + preset.getUuid().toString() + ".veltpreset"));
        library.insertPresetFromFolder (preset);
    }

    const juce::Uuid uuid;
    PresetEntry moved (makePreset (KiruMode::Lead, "b", uuid));
    // Files the preset under Drums although its mode and, from the next line on, its folder say
    // Lead. Inserting by folder then has to move it over.
    library.addPresetToMode (moved, KiruMode::Drums);
    moved.setUrl ((root / "Presets/Lead").getChildFile ("b_" + uuid.toString() + ".veltpreset"));
    library.insertPresetFromFolder (moved);
    // Repeating the insertion must not add a second entry: Lead still reads a, b, c.
    library.insertPresetFromFolder (moved);

    EXPECT_EQ (namesOf (library.getListForMode (KiruMode::Lead)), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (library.getListForMode (KiruMode::Drums).getNumChildren(), 0);
}

TEST (PresetLibraryTests, IndexedAndPlainLibrariesAnswerAlike)
{
    PresetLibrary plain, indexed;
    plain.attachOrCreate ({});
    indexed.attachOrCreate ({});
    // Only this library gets the index; the plain one provides the answers it is measured against.
    indexed.useUuidIndex();

    // Three different random uuids, as each {} calls the generating constructor. The third belongs
    // to no preset until one is changed to it further down.
    const juce::Uuid uuids[] = { {}, {}, {} };
    const juce::ValueTree plainPresets[] = { makePreset (KiruMode::Bass, "first", uuids[0]), makePreset (KiruMode::Bass, "second", uuids[1]) };
    // Same names and uuids as the plain presets but separate trees, because one tree cannot sit in
    // both libraries. Answers are therefore compared by name and not by node.
    const juce::ValueTree indexedPresets[] = { makePreset (KiruMode::Bass, "first", uuids[0]), makePreset (KiruMode::Bass, "second", uuids[1]) };

    const auto sameAnswers = [&] (const char* step)
    {
        for (const auto& uuid : uuids)
        {
            // A uuid that is not found gives an invalid tree whose name reads as empty, so two
            // misses agree while a hit and a miss do not. The parent's mode is compared as well,
            // to catch the right preset found in the wrong list.
            EXPECT_EQ (plain.findPresetByUuid (uuid)["name"].toString(), indexed.findPresetByUuid (uuid)["name"].toString()) << step;
            EXPECT_EQ (plain.findPresetByUuid (uuid).getParent()["mode"].toString(),
                       indexed.findPresetByUuid (uuid).getParent()["mode"].toString()) << step;

            KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
            {
                EXPECT_EQ (plain.containsUuidInMode (mode, uuid), indexed.containsUuidInMode (mode, uuid)) << step << " " << mode;
            });
        }
    };

    // The same steps on both libraries, each with presets of its own.
    const auto onBoth = [&] (const std::function<void (PresetLibrary&, PresetEntry&, PresetEntry&)>& step)
    {
        // The entries wrap the same trees at each step, so the changes of one step carry over to
        // the next.
        PresetEntry plainFirst (plainPresets[0]), plainSecond (plainPresets[1]);
        PresetEntry indexedFirst (indexedPresets[0]), indexedSecond (indexedPresets[1]);
        step (plain, plainFirst, plainSecond);
        step (indexed, indexedFirst, indexedSecond);
    };

    sameAnswers ("empty");
    onBoth ([] (PresetLibrary& l, PresetEntry& a, PresetEntry& b) { l.addPresetToMode (a, KiruMode::Bass); l.addPresetToMode (b, KiruMode::Bass); });
    sameAnswers ("two added");
    onBoth ([] (PresetLibrary& l, PresetEntry& a, PresetEntry&) { l.addPresetToMode (a, KiruMode::Lead); });
    sameAnswers ("one moved to another list");
    // The original is in Lead and the copy goes into Bass through a PresetList, not through the
    // library. The index has to notice that, and pick the same one of the two as the plain library
    // does.
    onBoth ([&] (PresetLibrary& l, PresetEntry& a, PresetEntry&) { PresetList (l.getListForMode (KiruMode::Bass)).addPreset (a.getTree().createCopy()); });
    sameAnswers ("a copy in a second list");
    // No preset is added or removed here, only a property changes. An index that updated on
    // additions and removals alone would still find the second preset under its old uuid and not
    // under the new one.
    onBoth ([&] (PresetLibrary&, PresetEntry&, PresetEntry& b) { b.setUuid (uuids[2]); });
    sameAnswers ("a uuid changed in place");
    onBoth ([] (PresetLibrary& l, PresetEntry& a, PresetEntry&) { l.removePresetFromAllLists (a.getUuid()); });
    sameAnswers ("removed from all lists");
    // Removes the last preset under its changed uuid, after which both libraries have to answer as
    // empty ones.
    onBoth ([] (PresetLibrary& l, PresetEntry&, PresetEntry& b) { l.removePreset (b); });
    sameAnswers ("the other removed");
}
