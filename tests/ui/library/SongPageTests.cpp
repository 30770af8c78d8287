/*
 * Checks the song page by changing the song library and the current song in the value trees, or by
 * clicking, and reading back the rows, pills, notes and requests. Row 0 is the "New Song" row,
 * which stays whatever the filter, and songs follow it in order of name. Tests that only look at
 * the page build a SongPage on their trees; those that follow clicks to other views open the page
 * through a RecordingController instead. Library changes reach the rows at once, while a search
 * edit needs messages pumped and view transitions need the animation clock ticked.
 */
#include "LibraryTestKit.h"

#include "support/TestHelpers.h"

#include "ui/library/NewLibraryTile.h"
#include "ui/library/SongLibraryTile.h"
#include "ui/library/SongLibraryView.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewController.h"

#include <thread>

using namespace libtest;

namespace
{
    // Holds the page by pointer so a test can destroy it early with page.reset(). It keeps a
    // reference to the trees, which therefore have to outlive it.
    struct SongPage
    {
        explicit SongPage (Trees& t) : trees (t)
        {
            page = std::make_unique<SongLibraryView> (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);
            page->setSize (375, 667);
        }

        // Indices count the "New Song" row, so the first song is row (1). Row 0 is not a song tile
        // and gives null.
        SongLibraryTile* row (int index) { return dynamic_cast<SongLibraryTile*> (page->getList().getTile (index)); }
        bool pillVisible (int index)     { return page->getPill (index).isVisible(); }

        Trees& trees;
        std::unique_ptr<SongLibraryView> page;
    };
}

// Pill 0 needs a song of the user's own, and pill 1 needs both kinds; factory songs alone show
// neither. Pills 2 and 3 are there in every case, even for an empty library.
TEST (SongPage, PillsFollowTheKindsOfSongsInTheLibrary)
{
    const struct { const char* name; std::vector<bool> readOnly; bool madeByYou, templates; } cases[] = {
        { "empty library",      {},              false, false },
        { "factory songs only", { true, true },  false, false },
        { "user songs only",    { false },       true,  false },
        { "both kinds",         { true, false }, true,  true },
    };

    for (const auto& c : cases)
    {
        Trees trees;
        for (auto readOnly : c.readOnly)
            trees.songLibrary().appendChild (makeSong ({ "S", "", readOnly }), nullptr);

        SongPage page (trees);
        EXPECT_EQ (page.pillVisible (0), c.madeByYou) << c.name;
        EXPECT_EQ (page.pillVisible (1), c.templates) << c.name;
        EXPECT_TRUE (page.pillVisible (2) && page.pillVisible (3)) << c.name;
        // One more than the songs, for the "New Song" row: the empty library gives 1 tile and the
        // library with both kinds gives 3.
        EXPECT_EQ (page.page->getList().getNumTiles(), (int) c.readOnly.size() + 1) << c.name;
        EXPECT_NE (dynamic_cast<NewLibraryTile*> (page.page->getList().getTile (0)), nullptr) << c.name;
    }

    // A user song added later brings "Made by you" (and with the templates, "Templates") back.
    Trees trees;
    trees.songLibrary().appendChild (makeSong ({ "Factory", "", true }), nullptr);
    SongPage page (trees);
    trees.songLibrary().appendChild (makeSong ({ "Mine" }), nullptr);
    EXPECT_TRUE (page.pillVisible (0));
    EXPECT_TRUE (page.pillVisible (1));

    // Laid out again at once: the pills that came back take their places in front.
    EXPECT_EQ (page.page->getPill (0).getBounds().getPosition(), juce::Point<int> (15, 71));
    // Both pills were hidden when the page was first laid out, so position alone would not show
    // that they have been given a size.
    EXPECT_GT (page.page->getPill (0).getWidth(), 0);
    EXPECT_EQ (page.page->getPill (2).getX(), page.page->getPill (1).getRight() + 7);
}

// The filters apply to songs and never to the "New Song" row, which tileNames gives as "*".
TEST (SongPage, DeviceAndOfflineLeaveTheirSongsAndTheNewSongRow)
{
    Trees trees;
    trees.songLibrary().appendChild (makeSong ({ "Local", "", false, "file:///tmp/Local.veltsong" }), nullptr);
    trees.songLibrary().appendChild (makeSong ({ "On Device", "", false, "kiru://123456789/Songs/OnDevice.veltsong" }), nullptr);
    SongPage page (trees);

    click (page.page->getPill (2));
    EXPECT_EQ (tileNames (page.page->getList()), juce::StringArray ({ "*", "On Device" }));

    // The second click turns Device off again. Pills add up, so leaving it on would ask for Device
    // or Offline and keep On Device in the list.
    click (page.page->getPill (2));
    click (page.page->getPill (3));
    EXPECT_EQ (tileNames (page.page->getList()), juce::StringArray ({ "*" }));
}

// Songs are matched to the current song by name, not by uuid, so two songs called Groove are both
// lit. The page hears changes here without messages being pumped.
TEST (SongPage, HighlightFollowsTheCurrentSongByNameAndRenamesShowAtOnce)
{
    Trees trees;
    trees.setCurrentSong ("Groove");
    const auto groove = makeSong ({ "Groove" });
    const auto other = makeSong ({ "Other" });
    const auto sameName = makeSong ({ "Groove" });   // another song of that name
    for (const auto& song : { groove, other, sameName })
        trees.songLibrary().appendChild (song, nullptr);

    // By name: the two songs called Groove in rows 1 and 2, Other in row 3.
    SongPage page (trees);
    EXPECT_TRUE (page.row (1)->isHighlighted());
    EXPECT_TRUE (page.row (2)->isHighlighted());
    EXPECT_FALSE (page.row (3)->isHighlighted());

    trees.setCurrentSong ("Other");
    EXPECT_FALSE (page.row (1)->isHighlighted());
    EXPECT_FALSE (page.row (2)->isHighlighted());
    EXPECT_TRUE (page.row (3)->isHighlighted());

    // The song is const, so a temporary handle is made to change it; both handles share one node,
    // and the library's song is renamed. Renamed still sorts after Groove, so the tile stays in
    // row 3.
    juce::ValueTree (other).setProperty ("name", "Renamed", nullptr);
    EXPECT_EQ (page.row (3)->getNameLabel().getText(), "Renamed");
    // The highlight is checked again on the next change of the current song.
    EXPECT_TRUE (page.row (3)->isHighlighted());
    trees.setCurrentSong ("Other");
    // A tempo change on the current song is enough to have the highlight checked again. The
    // current song is still called Other, which no longer matches Renamed, so row 3 goes dark.
    trees.device.getChildWithName ("SongEntry").setProperty ("tempo", 99, nullptr);
    EXPECT_FALSE (page.row (3)->isHighlighted());
}

// Rows are ordered by name and are 65 pixels high, whatever the order of the library's children.
// Adding or removing a song must move the rows below it and change the list's height.
TEST (SongPage, RowsFollowAddRemoveAndReorder)
{
    Trees trees;
    const auto b = makeSong ({ "B" });
    const auto c = makeSong ({ "C" });
    trees.songLibrary().appendChild (b, nullptr);
    trees.songLibrary().appendChild (c, nullptr);
    SongPage page (trees);
    auto& list = page.page->getList();

    const auto a = makeSong ({ "A" });
    trees.songLibrary().addChild (a, 0, nullptr);
    EXPECT_EQ (tileNames (list), juce::StringArray ({ "*", "A", "B", "C" }));   // at its place by name at once
    // Three songs and the "New Song" row make 4 rows, 260 pixels in all.
    EXPECT_EQ (list.getHeight(), 4 * 65);
    EXPECT_EQ (list.getTile (1)->getY(), 65);
    EXPECT_EQ (list.getTile (3)->getY(), 3 * 65);

    // An equal copy of a song is not that song.
    trees.songLibrary().appendChild (b.createCopy(), nullptr);
    // The copy has the same name and uuid as B but is another node. Removing it by index must take
    // away its own row and leave B's; a match by content could drop the wrong one.
    trees.songLibrary().removeChild (trees.songLibrary().getNumChildren() - 1, nullptr);
    EXPECT_EQ (tileNames (list), juce::StringArray ({ "*", "A", "B", "C" }));

    // This time the original node goes, and C moves up to close the gap.
    trees.songLibrary().removeChild (b, nullptr);
    EXPECT_EQ (tileNames (list), juce::StringArray ({ "*", "A", "C" }));
    EXPECT_EQ (list.getHeight(), 3 * 65);

    // The library's own order does not move the rows.
    trees.songLibrary().moveChild (1, 0, nullptr);
    EXPECT_EQ (tileNames (list), juce::StringArray ({ "*", "A", "C" }));
    trees.songLibrary().moveChild (0, 1, nullptr);
    EXPECT_EQ (tileNames (list), juce::StringArray ({ "*", "A", "C" }));
}

// The cover, the "more" button and the "+" each send one request naming the song by uuid. For the
// "+" this is a song that the row has made but that is not in the library.
TEST (SongPage, RequestsCarryTheSongAndTheirTransition)
{
    Trees trees;
    const auto song = makeSong ({ "Groove" });
    trees.songLibrary().appendChild (song, nullptr);
    RecordingController controller (trees, { "class MetadataViewerDialogContent", "Song List Actions", "New Song Dialog" });
    controller.registerView ("SONGS", ViewController::factoryFor<SongLibraryView>());
    controller.navigateTo (SolvaneViewProperties ("SONGS").getTree());
    auto* page = dynamic_cast<SongLibraryView*> (controller.getCurrentView());
    ASSERT_NE (page, nullptr);
    auto& list = page->getList();

    const struct { const char* view; const char* transition; bool transparent; } expected[] = {
        { "class MetadataViewerDialogContent", "easeLeft",   false },
        { "Song List Actions",                 "easeBottom", true },
        { "New Song Dialog",                   "easeBottom", true },
    };

    // The clicks follow the order of the expected table, since requests are compared by index.
    click (*list.getTile (1)->getImageButton());
    click (list.getTile (1)->getMoreButton());
    auto* newTile = dynamic_cast<NewLibraryTile*> (list.getTile (0));
    ASSERT_NE (newTile, nullptr);
    // Taken before the click and kept, so it can be compared with the request now and with the
    // rebuilt row's song at the end.
    const auto newSongTree = newTile->getNewButton().buttonTree;
    click (newTile->getNewButton());

    ASSERT_EQ (controller.requests.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& request = controller.requests[i];
        EXPECT_EQ (request["ViewName"].toString(), juce::String (expected[i].view));
        EXPECT_EQ (request["Transition"].toString(), juce::String (expected[i].transition));
        EXPECT_EQ ((bool) request["Transparent"], expected[i].transparent);
        EXPECT_EQ (request["referenceType"].toString(), "SongEntry");
        EXPECT_TRUE (request["Uuid"].toString().containsOnly ("0123456789abcdef"));
        // containsOnly is true for an empty string as well, so the length check is what proves
        // there is a uuid: 32 hex digits, without dashes.
        EXPECT_EQ (request["Uuid"].toString().length(), 32);
    }

    EXPECT_EQ (controller.requests[0]["Uuid"].toString(), song["uuid"].toString().removeCharacters ("-"));
    EXPECT_EQ (controller.requests[2]["Uuid"].toString(), newSongTree["uuid"].toString().removeCharacters ("-"));
    EXPECT_EQ (newSongTree["name"].toString(), "New Song");

    // Every rebuild makes a new song for the "New Song" row.
    list.setFilter ("x");
    auto* rebuilt = dynamic_cast<NewLibraryTile*> (list.getTile (0));
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_NE (rebuilt->getNewButton().buttonTree["uuid"].toString(), newSongTree["uuid"].toString());
}

// The "New Song" row is one target: a click on its caption, or in the row beside it, opens the
// new-song dialog as its "+" does; a drag that scrolls the list opens nothing.
TEST (SongPage, TheWholeNewSongRowIsOneTarget)
{
    // atX is a fraction of the row's width, which keeps the cases independent of the row's pixel
    // size.
    struct Case { const char* what; float atX; bool dragged; size_t requests; };
    const Case cases[] = {
        { "on the caption",            0.4f,  false, 1 },
        { "in the row past the caption", 0.9f, false, 1 },
        { "a drag over the caption",   0.4f,  true,  0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Trees trees;
        RecordingController controller (trees, { "New Song Dialog" });
        // Without a size the page would have no width, and the click point, taken as a share of
        // the row's width, would mean nothing.
        controller.setSize (375, 667);
        controller.registerView ("SONGS", ViewController::factoryFor<SongLibraryView>());
        controller.navigateTo (SolvaneViewProperties ("SONGS").getTree());
        auto* page = dynamic_cast<SongLibraryView*> (controller.getCurrentView());
        ASSERT_NE (page, nullptr);
        auto* row = dynamic_cast<NewLibraryTile*> (page->getList().getTile (0));
        ASSERT_NE (row, nullptr);

        // Half way down the row; for a row 375 wide, 0.4 gives x = 150.
        const juce::Point<int> at (juce::roundToInt ((float) row->getWidth() * c.atX), row->getHeight() / 2);
        // If the caption took mouse clicks, this would find the label instead of the row and the
        // row would never hear them.
        auto* hit = row->getComponentAt (at);
        EXPECT_EQ (hit, row) << "the caption lets the click through to the row";

        const auto now = juce::Time::getCurrentTime();
        // A hand-made mouse-up whose press and release points are the same, so only the last
        // argument, whether the mouse was dragged, separates a click from a scroll.
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   row, row, now, at.toFloat(), now, 1, c.dragged);
        row->mouseUp (up);

        ASSERT_EQ (controller.requests.size(), c.requests);
        if (c.requests > 0)
        {
            EXPECT_EQ (controller.requests[0]["ViewName"].toString(), "New Song Dialog");
        }
    }
}

// With no entry to show, one line under the "New Song" row says so, in the words of the pills
// and the search; an entry passing hides it.
TEST (SongPage, AnEmptyListSaysSoInOneLine)
{
    // The library is empty in all cases, so the note shows each time and just its wording changes:
    // pill names are joined with "or", and a search is quoted with the pills after "in".
    struct Case { const char* what; std::vector<int> pills; const char* search; const char* text; };
    const Case cases[] = {
        { "nothing filtered",  {},     "",     "No songs yet" },
        { "Offline",           { 3 },  "",     "No songs match Offline" },
        { "Device or Offline", { 2, 3 }, "",   "No songs match Device or Offline" },
        { "a search",          {},     "rain", "No songs match \"rain\"" },
        { "a search in Device", { 2 }, "rain", "No songs match \"rain\" in Device" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Trees trees;
        SongPage page (trees);

        for (auto pill : c.pills)
            click (page.page->getPill (pill));
        page.page->getSearchEditor().setText (c.search, true);
        test::pumpMessages (30);    // the field tells of its change as a message

        auto& note = page.page->getEmptyNote();
        EXPECT_TRUE (note.isVisible());
        EXPECT_EQ (note.getText(), juce::String (c.text));
        EXPECT_EQ (note.getText(), page.page->getEmptyText());
        // The row's bounds are in the list's coordinates and the list scrolls inside the page, so
        // they are converted to the page's before being compared with the note.
        const auto newRow = page.page->getLocalArea (page.page->getList().getTile (0), page.page->getList().getTile (0)->getLocalBounds());
        EXPECT_GE (note.getY(), newRow.getBottom()) << "under the New Song row";
        // Measures the text in the font the label is drawn with; a wider text would be squeezed or
        // cut.
        EXPECT_LE (note.getLookAndFeel().getLabelFont (note).getStringWidthFloat (note.getText()), (float) note.getWidth()) << "one line";
    }

    // A song that passes hides the line; its going shows it again.
    Trees trees;
    SongPage page (trees);
    const auto song = makeSong ({ "Rain" });
    // The note follows the library at once, with no filter change and no messages pumped.
    trees.songLibrary().appendChild (song, nullptr);
    EXPECT_FALSE (page.page->getEmptyNote().isVisible());
    trees.songLibrary().removeChild (song, nullptr);
    EXPECT_TRUE (page.page->getEmptyNote().isVisible());
}

// A cover click acts only on a song tree. A tree of another type, or an invalid one, must send no
// request rather than open details for the wrong thing.
TEST (SongPage, ACoverClickOnATreeThatIsNoSongOpensNothing)
{
    Trees trees;
    trees.songLibrary().appendChild (makeSong ({ "Groove" }), nullptr);
    RecordingController controller (trees, { "class MetadataViewerDialogContent" });
    controller.registerView ("SONGS", ViewController::factoryFor<SongLibraryView>());
    controller.navigateTo (SolvaneViewProperties ("SONGS").getTree());
    auto* page = dynamic_cast<SongLibraryView*> (controller.getCurrentView());
    ASSERT_NE (page, nullptr);

    auto* image = page->getList().getTile (1)->getImageButton();
    for (const auto& tree : { juce::ValueTree ("PresetEntry"), juce::ValueTree() })
    {
        // Replaces the tree the button carries, so the click handler has to look at the type of
        // the tree it is given.
        image->buttonTree = tree;
        click (*image);
    }

    EXPECT_TRUE (controller.requests.empty());
}

// Changes to the song and to the current song come up after their row and the page have been
// destroyed. Reaching the end is the result: a listener left registered by a deleted tile would be
// called here.
TEST (SongPage, ATileDeletedBeforeItsUpdateRunsIsSkipped)
{
    Trees trees;
    auto current = trees.setCurrentSong ("Groove");
    const auto song = makeSong ({ "Groove" });
    trees.songLibrary().appendChild (song, nullptr);
    SongPage page (trees);

    // Changes posted to the message thread run after the rebuild has deleted the rows.
    juce::MessageManager::callAsync ([current, song]() mutable { current.setProperty ("tempo", 100, nullptr); juce::ValueTree (song).setProperty ("name", "X", nullptr); });
    // No song matches "zzz", so the Groove row goes first and the page after it, both before the
    // pump lets the posted changes run.
    page.page->getList().setFilter ("zzz");
    page.page.reset();
    test::pumpMessages (50);
    SUCCEED();
}

// The page is opened over PLAY, so going back removes it and shows PLAY again. Its back button
// works only while the page is on top, and the bottom view can't be closed.
TEST (SongPage, TheBackButtonAndEscapeGoBackToThePageUnderItWhileThePageIsOnTop)
{
    Trees trees;
    trees.songLibrary().appendChild (makeSong ({ "Groove" }), nullptr);
    RecordingController controller (trees, { "PLAY", "Song List Actions" });
    // With a manual clock, transitions move only when ticked. tickUntilIdle after each navigation
    // finishes them, so the view counts below are final ones.
    auto& clock = controller.getAnimator().useManualClock();
    controller.registerView ("SONGS", ViewController::factoryFor<SongLibraryView>());
    controller.navigateTo (SolvaneViewProperties ("PLAY").getTree());
    controller.navigateTo (SolvaneViewProperties ("SONGS", SolvaneViewProperties::easeLeft).getTree());
    clock.tickUntilIdle();

    auto* page = dynamic_cast<SongLibraryView*> (controller.getCurrentView());
    ASSERT_NE (page, nullptr);
    ASSERT_EQ (controller.getNumViews(), 2) << "opened over the page under it, which stays";
    EXPECT_TRUE (page->canGoBack());

    auto& back = page->getBackButton();
    EXPECT_EQ (back.getBounds(), SolvaneFullViewWithBack::backButtonBounds (375, 667));
    EXPECT_TRUE (back.isVisible());
    EXPECT_GE (page->getTitleLabel().getX(), back.getRight()) << "the title moves right of the button";
    EXPECT_GE (page->getSearchEditor().getX(), back.getRight());

    // Under a dialog the page stays: the dialog closes itself.
    click (page->getList().getTile (1)->getMoreButton());
    clock.tickUntilIdle();
    ASSERT_EQ (controller.getNumViews(), 3);
    // Three views are open: PLAY, the song page and the actions dialog. The click on the covered
    // page's button changes nothing, so the count stays 3.
    click (back);
    clock.tickUntilIdle();
    EXPECT_EQ (controller.getNumViews(), 3);
    // Closes the dialog, which puts the song page back on top and makes its back button work
    // again.
    controller.goBack (false);
    clock.tickUntilIdle();

    click (back);
    clock.tickUntilIdle();
    ASSERT_EQ (controller.getNumViews(), 1);
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), "PLAY");
    // With one view left there is nothing to close, and false tells the caller so.
    EXPECT_FALSE (controller.closeTopOnEscape()) << "the bottom view stays";

    // Escape on the page is its back button.
    controller.navigateTo (SolvaneViewProperties ("SONGS", SolvaneViewProperties::easeLeft).getTree());
    clock.tickUntilIdle();
    // True means that a view was closed; the count falls from 2 to 1 once the transition has run.
    EXPECT_TRUE (controller.closeTopOnEscape());
    clock.tickUntilIdle();
    EXPECT_EQ (controller.getNumViews(), 1);
}
