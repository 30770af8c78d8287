/*
 * Checks which entries the song and preset lists show for a filter text, how the library page puts
 * that text together, and in what order the cells stand. The first tests set the text on a bare
 * list and compare tile names. The page tests go one level up: clicks on the pills and typing in
 * the search field change filterText and searchText in the UI tree, and the page joins the two and
 * hands the result to its list. The last test gives its entries chosen uuids, so that equal names
 * still have one expected order.
 */
#include "LibraryTestKit.h"

#include "support/TestHelpers.h"

#include "ui/library/PresetLibraryTileList.h"
#include "ui/library/SongLibraryView.h"

using namespace libtest;

namespace
{
    // The shown names are compared as a whole array, so a case fixes their order and number as
    // well as which entries pass.
    struct FilterCase { const char* text; juce::StringArray shown; };

    juce::StringArray names (std::initializer_list<const char*> items)
    {
        juce::StringArray result;
        for (auto* item : items)
            result.add (item);
        return result;
    }

    void fillSongs (Trees& trees)
    {
        for (const auto& fields : { EntryFields { "Chill Song", "#chill #night" },
                                    EntryFields { "chill", "" },
                                    EntryFields { "Factory Beat", "#beat", true },
                                    EntryFields { "On Device", "#chillout", false, "kiru://123456789/Songs/OnDevice.veltsong" },
                                    EntryFields { "Cloud Song", "", true, "cloud://server/CloudSong.veltsong" } })
            trees.songLibrary().appendChild (makeSong (fields), nullptr);
    }

    // The same mix for presets. "Old Drums" has "dr" only inside its name and "Soft Pad" only at
    // the start of a tag, so the two show where a match may begin.
    void fillDrums (Trees& trees)
    {
        for (const auto& fields : { EntryFields { "Drum Kit", "" },
                                    EntryFields { "Old Drums", "#old", true },
                                    EntryFields { "Soft Pad", "#dreamy", false, "kiru://123456789/Presets/Drum/SoftPad.veltpreset" },
                                    EntryFields { "Cloudy", "", true, "cloud://server/Cloudy.veltpreset" } })
            trees.presetList ("Drums").appendChild (makePreset ("Drums", fields), nullptr);
    }
}

TEST (SongListFilter, CombinedTextDecidesWhichSongsShow)
{
    // The "*" is the New Song tile, which stays first under every filter. Case is ignored in the
    // order: "chill" stands before "Chill Song".
    const juce::StringArray all = names ({ "*", "chill", "Chill Song", "Cloud Song", "Factory Beat", "On Device" });
    // Words widen the result and so do categories, but a word and a category together narrow it.
    // With "chill, filter:device", "Chill Song" passes the word but not the category, so only "On
    // Device" is left, through its tag #chillout. An empty part, as after the last comma in "
    // #Beat , ", is ignored.
    const FilterCase cases[] = {
        { "",                             all },
        { "#chill",                       names ({ "*", "Chill Song", "On Device" }) },   // tags only, not the name
        { "CHILL",                        names ({ "*", "Chill Song", "On Device" }) },
        { "night",                        names ({ "*", "Chill Song" }) },
        { "abc, beat",                    names ({ "*", "Factory Beat" }) },
        { "abc, xyz",                     names ({ "*" }) },
        { "filter:",                      names ({ "*" }) },
        { "filter:unknown",               names ({ "*" }) },
        { "filter:madebyyou",             names ({ "*", "chill", "Chill Song", "On Device" }) },
        { "filter:templates",             names ({ "*", "Cloud Song", "Factory Beat" }) },
        { "filter:device",                names ({ "*", "On Device" }) },
        { "filter:offline",               names ({ "*", "Cloud Song" }) },
        { "filter:device, filter:offline", names ({ "*", "Cloud Song", "On Device" }) },
        { "chill, filter:device",         names ({ "*", "On Device" }) },
        { "filter:x:templates",           names ({ "*" }) },   // the category is what follows the first ":"
        { " #Beat , ",                    names ({ "*", "Factory Beat" }) },
    };

    Trees trees;
    fillSongs (trees);
    SongLibraryTileList list (trees.application, trees.device, {}, {}, {});
    list.setBounds (0, 0, 367, 100);

    // One list goes through all the cases, so entries hidden by one must come back for the next:
    // "filter:unknown" leaves the "*" alone, and "filter:madebyyou" right after it expects three
    // songs again.
    for (const auto& c : cases)
    {
        list.setFilter (c.text);
        EXPECT_EQ (tileNames (list), c.shown) << "filter \"" << c.text << "\"";
    }
}

TEST (PresetListFilter, CombinedTextDecidesWhichPresetsShow)
{
    // Unlike songs, presets match by name too, and a "#" does not limit the word to tags: "Drum
    // Kit" has none and still passes "#dr". There is no tile for a new entry here, so a filter
    // that nothing passes gives an empty array. "old, filter:madebyyou" is such a one, since "Old
    // Drums" is a template.
    const FilterCase cases[] = {
        { "",                     names ({ "Cloudy", "Drum Kit", "Old Drums", "Soft Pad" }) },
        { "dr",                   names ({ "Drum Kit", "Soft Pad" }) },   // the name's start or a tag's, never inside
        { "#dr",                  names ({ "Drum Kit", "Soft Pad" }) },
        { "old, kit",             names ({ "Old Drums" }) },
        { "old, drum",            names ({ "Drum Kit", "Old Drums" }) },
        { "filter:templates",     names ({ "Cloudy", "Old Drums" }) },
        { "filter:x:templates",   names ({ "Cloudy", "Old Drums" }) },   // the category is what follows the last ":"
        { "filter:",              names ({}) },
        { "filter:favourites",    names ({}) },
        { "filter:offline",       names ({ "Cloudy" }) },
        { "filter:device",        names ({ "Soft Pad" }) },
        { "old, filter:madebyyou", names ({}) },
    };

    Trees trees;
    fillDrums (trees);
    PresetLibraryTileList list (KiruMode::Drums, trees.application, trees.device, {}, {});
    list.setBounds (0, 0, 367, 100);

    for (const auto& c : cases)
    {
        list.setFilter (c.text);
        EXPECT_EQ (tileNames (list), c.shown) << "filter \"" << c.text << "\"";
    }
}

TEST (LibraryViewFilter, CombinesSearchAndFilterText)
{
    // The separator goes in only when both texts have something in them; a lone text comes back
    // unchanged, without a stray comma.
    const struct { const char* search; const char* filter; const char* combined; } cases[] = {
        { "",    "",                                  "" },
        { "abc", "",                                  "abc" },
        { "",    "filter:templates",                  "filter:templates" },
        { "abc", "filter:madebyyou, filter:device",   "abc, filter:madebyyou, filter:device" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LibraryView::combineSearchAndFilter (c.search, c.filter), juce::String (c.combined));
}

TEST (LibraryViewFilter, PillsWriteTheirTokensInTableOrder)
{
    // The values are the indices getPill takes, so their order must stay that of the page's pills.
    enum Pill { madeByYou, templates, device, offline };
    // The clicks come in another order than the tokens expected. In the last case each pill is
    // clicked twice, which switches it off again and must leave no text behind.
    const struct { std::vector<int> clicks; const char* filterText; } cases[] = {
        { { templates, madeByYou },                                  "filter:madebyyou, filter:templates" },
        { { offline, device },                                       "filter:device, filter:offline" },
        { { device },                                                "filter:device" },
        { { madeByYou, templates, device, offline, offline, device, templates, madeByYou }, "" },
    };

    for (const auto& c : cases)
    {
        // New trees for each case, as the pills and the stored filterText would otherwise carry
        // over from the case before.
        Trees trees;
        fillSongs (trees);
        SongLibraryView page (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);

        for (auto pill : c.clicks)
            click (page.getPill (pill));

        EXPECT_EQ (trees.ui()["filterText"].toString(), juce::String (c.filterText));
    }
}

TEST (LibraryViewFilter, SearchAndPillsRefilterTheListAndSearchOffClearsTheText)
{
    Trees trees;
    fillSongs (trees);
    SongLibraryView page (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);
    page.setSize (375, 667);

    click (page.getSearchButton());
    EXPECT_TRUE (page.getSearchEditor().isVisible());
    EXPECT_FALSE (page.getTitleLabel().isVisible());

    page.getSearchEditor().setText ("chill", true);   // heard through the editor's posted change
    // The typed text reaches the tree only after a delay, so messages are pumped until it does.
    // The wait's result is not looked at here; the check after it is what fails if the text never
    // comes.
    test::pumpMessagesUntil ("the search field's timer", [&] { return trees.ui()["searchText"].toString() == "chill"; });
    EXPECT_EQ (trees.ui()["searchText"].toString(), "chill");
    EXPECT_EQ (tileNames (page.getList()), names ({ "*", "Chill Song", "On Device" }));

    click (page.getPill (2));   // Device
    EXPECT_EQ (page.getList().getFilter(), "chill, filter:device");
    EXPECT_EQ (tileNames (page.getList()), names ({ "*", "On Device" }));

    // The second click closes the search and empties its text but leaves the pill on. The tiles
    // are the same with or without "chill", because "On Device" is the only device song, so it is
    // the emptied property that shows the text has gone.
    click (page.getSearchButton());
    test::pumpMessagesUntil ("the search field's timer", [&] { return trees.ui()["searchText"].toString().isEmpty(); });
    EXPECT_FALSE (page.getSearchEditor().isVisible());
    EXPECT_TRUE (page.getTitleLabel().isVisible());
    EXPECT_EQ (trees.ui()["searchText"].toString(), "");
    EXPECT_EQ (tileNames (page.getList()), names ({ "*", "On Device" }));
}

TEST (LibraryViewFilter, NewPageStartsUnfilteredWhateverTheUiTreeHolds)
{
    Trees trees;
    fillSongs (trees);
    // Set before the page exists, so the page gets no change message for them. A ValueTree tells
    // its listeners only of a value that differs, which is why the later write uses "chill" and
    // not "night" again.
    trees.ui().setProperty ("searchText", "night", nullptr).setProperty ("filterText", "filter:device", nullptr);

    SongLibraryView page (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);
    // Five songs and the New Song tile; the stored "filter:device" would have left two.
    EXPECT_EQ (page.getList().getNumTiles(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (page.getPill (i).getToggleState());

    // The first change combines the new value with the other key's stored one.
    trees.ui().setProperty ("searchText", "chill", nullptr);
    EXPECT_EQ (page.getList().getFilter(), "chill, filter:device");
}

TEST (LibraryPageOrder, CellsGoByNameThenByUuidWhateverOrderTheEntriesCameIn)
{
    // Two entries named alike come in with the larger uuid first; one more arrives while the
    // page shows, as a copy or a saved edit does, at the end of the library's children.
    const auto entry = [] (juce::ValueTree tree, const char* uuid) { return tree.setProperty ("uuid", uuid, nullptr); };
    // Two characters are enough to tell the uuids apart. The New Song cell has no valid entry, so
    // it gives an empty string.
    const auto uuidsOf = [] (LibraryTileListBase& list)
    {
        juce::StringArray uuids;
        for (int i = 0; i < list.getNumTiles(); ++i)
            uuids.add (list.getEntry (i)["uuid"].toString().substring (0, 2));
        return uuids;
    };
    const char* const low = "a1000000000000000000000000000000", * const high = "f2000000000000000000000000000000";

    Trees trees;
    // The first pair is spelled out because the braced ones after it take their type from it.
    for (auto [name, uuid] : { std::pair { "Pad", high }, { "bass", low }, { "Pad", low }, { "Arp 10", low }, { "Arp 9", high } })
        trees.presetList ("Drums").appendChild (entry (makePreset ("Drums", { name }), uuid), nullptr);

    PresetLibraryTileList presets (KiruMode::Drums, trees.application, trees.device, {}, {});
    presets.setBounds (0, 0, 367, 100);
    // Numbers in names go by value, so "Arp 9" precedes "Arp 10", and case is ignored, so "bass"
    // precedes "Pad". Of the two Pads the one with the smaller uuid, "a1", comes first though it
    // was added later.
    EXPECT_EQ (tileNames (presets), names ({ "Arp 9", "Arp 10", "bass", "Pad", "Pad" }));
    EXPECT_EQ (uuidsOf (presets), names ({ "f2", "a1", "a1", "a1", "f2" }));

    // The list is neither rebuilt nor resized by the test: the new entry must take its place
    // between "bass" and "Pad" as it is added.
    trees.presetList ("Drums").appendChild (entry (makePreset ("Drums", { "Beat" }), high), nullptr);
    EXPECT_EQ (tileNames (presets), names ({ "Arp 9", "Arp 10", "bass", "Beat", "Pad", "Pad" }));

    // Built again, as at the next visit: the same order.
    PresetLibraryTileList again (KiruMode::Drums, trees.application, trees.device, {}, {});
    EXPECT_EQ (tileNames (again), tileNames (presets));
    EXPECT_EQ (uuidsOf (again), uuidsOf (presets));

    // The song page the same, after its New Song tile.
    for (auto [name, uuid] : { std::pair { "Tune", high }, { "Tune", low }, { "Intro", high } })
        trees.songLibrary().appendChild (entry (makeSong ({ name }), uuid), nullptr);

    SongLibraryTileList songs (trees.application, trees.device, {}, {}, {});
    songs.setBounds (0, 0, 367, 100);
    EXPECT_EQ (tileNames (songs), names ({ "*", "Intro", "Tune", "Tune" }));
    EXPECT_EQ (uuidsOf (songs), names ({ "", "f2", "a1", "f2" }));
}
