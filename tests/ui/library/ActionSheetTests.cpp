/*
 * Exercises the bottom action sheets for library presets and songs: which rows they show, which
 * are enabled, where they sit, and which dialogs they open and close. The sheet tests either build
 * a sheet directly on a fresh World or open it through a controller when navigation matters. Later
 * tests stack page, sheet, viewer, editor, message and question dialogs, then count the views left
 * after Escape, Save or an answer. Sheet state, closing and transitions arrive through the message
 * loop, so tests pump messages before checking their results.
 */
#include "ItemTestKit.h"

#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/OkCancelDialogWithContextContent.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryViews.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"
#include "ui/library/SongLibraryTileListActionsDialogContent.h"

using namespace itemtest;

namespace
{
    // Appending " (off)" to the disabled rows lets one array comparison check text, order and
    // enabling together. A row reading "Delete (off)" is therefore visible but cannot be clicked.
    juce::StringArray rowTexts (LibraryTileListActionsDialogContent& sheet)
    {
        juce::StringArray texts;

        for (auto* row : sheet.getVisibleButtons())
        {
            auto* button = dynamic_cast<juce::Button*> (row);
            texts.add (button->getButtonText() + (button->isEnabled() ? "" : " (off)"));
        }

        return texts;
    }

    // Builds the sheet without a controller, so its close callback does nothing. Tests that watch
    // closing pass their own callback, and tests that watch navigation open the sheet through a
    // controller instead.
    template <typename Sheet>
    std::unique_ptr<Sheet> makeSheet (World& world, const juce::ValueTree& entry, const char* viewName)
    {
        return std::make_unique<Sheet> ([] {}, requestFor (viewName, entry), world.trees.application, world.trees.device);
    }
}

TEST (PresetSheet, RowsTextsAndEnablingFollowWhereThePresetLives)
{
    // Read against the case names, the Copies flags are, in order: in the app, on the device, both
    // the same, factory, read-only. So { true, true, false, true } is a factory preset whose
    // copies differ: it loses the "Copy from Kiru" row that a differing user preset gets, and its
    // Delete is off.
    const struct { const char* name; bool connected; Copies copies; juce::StringArray rows; } cases[] = {
        { "local only, sends",       true,  { true, false },               { "View details", "Send to Kiru", "Delete" } },
        { "in sync",                 true,  { true, true, true },          { "View details", "Play", "Delete" } },
        { "device only",             true,  { false, true },               { "View details", "Play", "Copy from Kiru", "Delete" } },
        { "differing user preset",   true,  { true, true, false },         { "View details", "Play", "Copy from Kiru", "Delete" } },
        { "differing factory preset", true, { true, true, false, true },   { "View details", "Play", "Delete (off)" } },
        { "read-only",               true,  { true, true, true, false, true }, { "View details", "Play", "Delete (off)" } },
        { "disconnected",            false, { true, true, true },          { "View details", "Play (off)", "Delete" } },
    };

    for (const auto& c : cases)
    {
        // A fresh World for each case keeps one case's preset and connection from reaching the
        // next. It starts disconnected, which the "disconnected" case relies on.
        World world;
        if (c.connected)
            world.connect();

        const auto preset = world.addPreset ("Chords", "Pad", c.copies);
        auto sheet = makeSheet<PresetLibraryTileListActionsDialogContent> (world, preset, ViewNames::presetListActions);
        EXPECT_EQ (rowTexts (*sheet), c.rows) << c.name;
        // The sheet's own count has to agree with the buttons it really shows, since the two are
        // asked for separately.
        EXPECT_EQ (sheet->getRowCount(), c.rows.size()) << c.name;
    }
}

TEST (PresetSheet, AFactoryPresetWithADifferingCopyPlaysAsFourSix)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Chords", "Pad", { true, true, false, true });
    auto sheet = makeSheet<PresetLibraryTileListActionsDialogContent> (world, preset, ViewNames::presetListActions);
    EXPECT_EQ (sheet->getActionAvailability(), (MetadataContentBase::Availability { 4, 6 }));
    EXPECT_FALSE (sheet->offersCopyFromDevice());
}

TEST (PresetSheet, ConnectingEnablesPlayWithoutANewText)
{
    World world;
    // These are the copies that read "Send to Kiru" in the table above, where the link is up
    // before the sheet is built. Here the sheet is built first, so the row starts as a disabled
    // "Play".
    const auto preset = world.addPreset ("Chords", "Pad", { true, false });
    auto sheet = makeSheet<PresetLibraryTileListActionsDialogContent> (world, preset, ViewNames::presetListActions);
    EXPECT_EQ (sheet->getPlayButton().getButtonText(), "Play");
    EXPECT_FALSE (sheet->getPlayButton().isEnabled());

    world.connect();
    // The sheet takes up the new connection in a posted message, so the button is not yet enabled
    // when connect() returns. Checking without pumping would see the old state.
    test::pumpMessagesUntil ("the sheet's posted state", [&] { return sheet->getPlayButton().isEnabled(); });
    EXPECT_TRUE (sheet->getPlayButton().isEnabled());
    EXPECT_EQ (sheet->getPlayButton().getButtonText(), "Play");
    EXPECT_EQ (sheet->getActionAvailability().state, 0);
}

TEST (PresetSheet, AChangeOfPartClosesTheSheetOnce)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Chords", "Pad", { true, true, true });
    int closes = 0;
    // Built by hand rather than with makeSheet, whose close callback is empty, because this test
    // has to count the closes.
    auto sheet = std::make_unique<PresetLibraryTileListActionsDialogContent> ([&closes] { ++closes; },
                                                                              requestFor (ViewNames::presetListActions, preset),
                                                                              world.trees.application, world.trees.device);
    // Both changes are made before the message loop runs, so the sheet has two reasons to close by
    // the time it handles either. They must still add up to one call of the callback.
    world.trees.kiru().setProperty ("activeMode", 1, nullptr);
    world.trees.kiru().setProperty ("activeMode", 3, nullptr);
    test::pumpMessagesUntil ("the posted close", [&] { return closes > 0; });
    // The wait above ends at the first close. Pumping on gives a second one the chance to arrive,
    // without which the count of 1 would prove little.
    test::pumpMessages (50);
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (sheet->isClosing());
}

TEST (PresetSheet, DetailsAndDeleteOpenTheirRequests)
{
    World world;
    world.connect();
    // The part is set before the sheet opens, because a change of part while it is open closes it.
    world.trees.kiru().setProperty ("activeMode", 2, nullptr);
    const auto preset = world.addPreset ("Chords", "Pad", { true, false });
    Controller controller (world);
    auto* sheet = controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, preset));
    ASSERT_NE (sheet, nullptr);

    libtest::click (sheet->getDeleteButton());
    const auto remove = controller.lastRequest (ViewNames::deleteDialog);
    ASSERT_TRUE (remove.isValid());
    // Passing the stored uuid through juce::Uuid brings it to the plain form its toString()
    // writes, so a difference in dashes or letter case does not fail the comparison.
    EXPECT_EQ (remove["Uuid"].toString(), juce::Uuid (preset["uuid"].toString()).toString());
    EXPECT_EQ (remove["referenceType"].toString(), "PresetEntry");
    EXPECT_EQ (remove["name"].toString(), "Pad");
    EXPECT_EQ (remove["Transition"].toString(), "easeBottom");
    EXPECT_EQ (remove["NavigateOut"].toString(), "goBackTwice");

    // The same sheet is used again after Delete, so asking for the delete dialog must leave the
    // sheet alive.
    libtest::click (sheet->getDetailsButton());
    auto* viewer = controller.getCurrentView();
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getViewProperties().getViewName(), ViewNames::metadataViewer);
    // The step back is checked in its numeric form here, while the delete request above is checked
    // by the text it carries. Both go back twice, past the dialog and the sheet beneath it.
    EXPECT_EQ (viewer->getViewProperties().getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    EXPECT_EQ (viewer->getViewProperties().getTree()["Mode"].toString(), "Chords");
    EXPECT_TRUE (viewer->getViewProperties().getTransparent());
}

TEST (PresetSheet, ATransferOutlivesTheSheetThatStartedIt)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Chords", "Pad", { true, false });
    Controller controller (world);
    auto* sheet = controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, preset));
    ASSERT_NE (sheet, nullptr);
    // Holds a reference of the test's own, so the transfer can still be examined after the sheet
    // is deleted. That reference counts as one in every use_count() below.
    const auto transfer = sheet->getTransfer();

    libtest::click (sheet->getPlayButton());        // "Send to Kiru": the transfer is running
    EXPECT_TRUE (transfer->isBusy());
    // At this point the sheet may account for the second reference. The count says something about
    // the running operation only once the views are cleared.
    EXPECT_GE (transfer.use_count(), 2);

    // The part changes: the sheet closes and is deleted while the transfer still runs.
    world.trees.kiru().setProperty ("activeMode", 3, nullptr);
    test::pumpMessagesUntil ("the posted close", [&] { return controller.getNumViews() <= 1 && transfer.use_count() >= 2; });
    // Removes whatever views remain, and the sheet's reference with them. A count of at least 2
    // after this means someone other than the test still holds the transfer.
    controller.clearViews();
    EXPECT_GE (transfer.use_count(), 2);   // the running operation still holds it
    world.disconnect();                     // the link drops: the operation ends with its onDone
    // Lets the end of the operation be delivered while the world and the controller still exist.
    test::pumpMessages (50);
}

//==================================================================================================
TEST (SongSheet, RowsAndEnablingFollowWhereTheSongLives)
{
    // Songs follow other rules than presets. A local-only song gets no play or send row even when
    // connected, and a device-only song shows all six rows, with Duplicate, Share and Delete off
    // until a copy is in the app.
    const struct { const char* name; Copies copies; bool found; juce::StringArray rows; } cases[] = {
        { "factory song with a file", { true, false, true, true },  true,
          { "View details", "Duplicate", "Share", "Delete (off)" } },
        { "device only",              { false, true },              true,
          { "View details", "Play", "Copy from Kiru", "Duplicate (off)", "Share (off)", "Delete (off)" } },
        { "local only",               { true, false },              true,
          { "View details", "Duplicate", "Share", "Delete" } },
        { "unknown uuid",             { true, false },              false,
          { "View details", "Duplicate (off)", "Share (off)", "Delete (off)" } },
    };

    for (const auto& c : cases)
    {
        World world;
        world.connect();
        auto song = world.addSong ("Tune", c.copies);
        auto request = requestFor (ViewNames::songListActions, song);

        // A default juce::Uuid is random, so the request names a song the library does not hold.
        // The copies are those of "local only", which leaves the failed lookup as the only reason
        // for the disabled rows.
        if (! c.found)
            request.setProperty ("Uuid", juce::Uuid().toString(), nullptr);

        // Constructed directly because the request may have been altered, while makeSheet derives
        // its request from the entry.
        SongLibraryTileListActionsDialogContent sheet ([] {}, request, world.trees.application, world.trees.device);
        EXPECT_EQ (rowTexts (sheet), c.rows) << c.name;
    }
}

TEST (SongSheet, DetailsAndDeleteOpenTheirRequests)
{
    World world;
    const auto song = world.addSong ("Tune", { true, false });
    Controller controller (world);
    auto* sheet = controller.open<SongLibraryTileListActionsDialogContent> (requestFor (ViewNames::songListActions, song));
    ASSERT_NE (sheet, nullptr);

    libtest::click (sheet->getDeleteButton());
    const auto remove = controller.lastRequest (ViewNames::deleteDialog);
    EXPECT_EQ (remove["referenceType"].toString(), "SongEntry");
    EXPECT_EQ (remove["name"].toString(), "Tune");

    libtest::click (sheet->getDetailsButton());
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::metadataViewer);
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getTree()["referenceType"].toString(), "SongEntry");
}

TEST (SongSheet, ShareOpensTheShareDialogForTheSongThatClosesTheSheetWithIt)
{
    World world;
    const auto song = world.addSong ("Tune", { true, false });
    Controller controller (world);
    auto* sheet = controller.open<SongLibraryTileListActionsDialogContent> (requestFor (ViewNames::songListActions, song));
    ASSERT_NE (sheet, nullptr);
    // A disabled button would make the click below pointless, so the test stops here rather than
    // fail later on a missing request.
    ASSERT_TRUE (sheet->getShareButton().isEnabled());

    libtest::click (sheet->getShareButton());
    const auto share = controller.lastRequest (ViewNames::shareSong);
    ASSERT_TRUE (share.isValid());
    const SolvaneViewProperties descriptor (share);
    EXPECT_EQ (descriptor.getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    EXPECT_TRUE (descriptor.getTransparent());
    EXPECT_EQ (descriptor.getUuid(), SongEntry (song).getUuid());
    // Two juce::ValueTree objects are equal only when they refer to the same underlying node. A
    // copy of the song with identical properties would fail here.
    EXPECT_EQ (controller.lastSong (ViewNames::shareSong), song) << "the library's own song, read while the dialog is built";
}

TEST (SongSheet, DeleteOpensTheDeleteDialogOverTheSheet)
{
    World world;
    const auto song = world.addSong ("Tune", { true, false });
    // Uses a plain ViewController with the library's own registrations, so the delete dialog is
    // really built and stacked instead of only its request being looked at.
    ViewController controller;
    controller.setSize (375, 667);
    controller.setTrees (world.trees.application, world.trees.device);
    registerLibraryViews (controller);
    controller.navigateTo (requestFor (ViewNames::songListActions, song));
    // The view on the stack is the SolvaneDialog frame, and the sheet is the content inside it,
    // hence the two casts.
    auto* sheet = dynamic_cast<SongLibraryTileListActionsDialogContent*> (dynamic_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
    ASSERT_NE (sheet, nullptr);

    libtest::click (sheet->getDeleteButton());
    // Two views are the sheet and the delete dialog over it: opening the question must not replace
    // the sheet.
    ASSERT_EQ (controller.getNumViews(), 2);
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::deleteDialog);
}

//==================================================================================================
namespace
{
    // The kinds have 3, 4 and 6 rows on purpose: checks that Delete keeps its place mean something
    // only when the number of rows above it varies.
    struct SheetKind { const char* name; const char* viewName; Copies copies; int rows; };
    const SheetKind sheetKinds[] = {
        { "preset in sync",     ViewNames::presetListActions, { true, true, true }, 3 },
        { "device-only preset", ViewNames::presetListActions, { false, true },      4 },
        { "device-only song",   ViewNames::songListActions,   { false, true },      6 },
    };

    // The conversion to juce::String makes this compare the characters. Comparing the bare const
    // char* values would compare addresses.
    bool isSongSheet (const SheetKind& kind)   { return juce::String (kind.viewName) == ViewNames::songListActions; }

    // Takes an entry that already exists, so a test can open the same item several times.
    // makeSheetOf adds a new item first and then comes here.
    std::unique_ptr<LibraryTileListActionsDialogContent> openSheetOf (World& world, const SheetKind& kind, const juce::ValueTree& entry)
    {
        if (isSongSheet (kind))
            return makeSheet<SongLibraryTileListActionsDialogContent> (world, entry, kind.viewName);

        return makeSheet<PresetLibraryTileListActionsDialogContent> (world, entry, kind.viewName);
    }

    std::unique_ptr<LibraryTileListActionsDialogContent> makeSheetOf (World& world, const SheetKind& kind, const juce::String& name)
    {
        return openSheetOf (world, kind, isSongSheet (kind) ? world.addSong (name, kind.copies) : world.addPreset ("Chords", name, kind.copies));
    }

    /** Types into the artist field as a user would. */
    void typeArtist (MetadataEditorDialogContent& editor, const juce::String& text)
    {
        auto& field = editor.getEditor (1);
        // Selecting the whole text first makes the insertion replace the old artist. Otherwise the
        // new text would be added at the caret.
        field.setHighlightedRegion ({ 0, field.getTotalNumChars() });
        field.insertTextAtCaret (text);
    }

    /** A controller over a plain page, with the real message and progress dialogs. */
    struct Road
    {
        // Leaves one view on the stack, the page, so the view counts in the tests start at 1: a
        // sheet makes 2, the viewer 3, the editor 4. The preset has matching copies, so playing it
        // raises no question about versions.
        Road()
        {
            world.connect();
            controller.registerView ("Page", [] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
            {
                return std::make_unique<SolvaneFullViewWithBack> (d, a, v);
            });
            controller.registerView (ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>());
            controller.registerView (ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>());
            controller.navigateTo (SolvaneViewProperties ("Page", SolvaneViewProperties::noTransition).getTree());
            preset = world.addPreset ("Chords", "Pad", { true, true, true });
        }

        // Gives null when the top view is not a dialog or holds another kind of content, so a
        // non-null result also tells which dialog is on top.
        template <typename Content>
        Content* top() const
        {
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
            return dialog != nullptr ? dynamic_cast<Content*> (dialog->getContent()) : nullptr;
        }

        juce::String topName() const    { return controller.getCurrentView()->getViewProperties().getViewName(); }

        /** The sheet, its View details, the viewer's Details: page, sheet, viewer, editor. */
        MetadataEditorDialogContent* openEditorThroughTheSheet()
        {
            auto* sheet = controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, preset));
            libtest::click (sheet->getDetailsButton());
            // The viewer is looked up only after the sheet's click, because that click is what
            // puts it on top. The editor is found the same way after this one.
            libtest::click (top<MetadataViewerDialogContent>()->getContent().getDetailsButton());
            return top<MetadataEditorDialogContent>();
        }

        /** Lets the transitions end: the views that went back are off the stack. */
        void settleAt (int views)
        {
            // Both conditions are needed: the count alone can be right while a view is still
            // moving, and the animator can be idle before a posted close has taken its view away.
            test::pumpMessagesUntil ("the views' transitions", [this, views] { return controller.getNumViews() == views && ! controller.getAnimator().isRunning(); });
        }

        // The controller is built from the world, so the world has to be declared first. It is
        // then also destroyed after the controller that uses it.
        World world;
        Controller controller { world };
        juce::ValueTree preset;
    };
}

TEST (SheetPlacement, RisesFromTheBottomInsideTheWindowUnderTheNameWithDeleteAlwaysAtTheSamePlace)
{
    for (const auto size : { juce::Point<int> (375, 667), juce::Point<int> (975, 665), juce::Point<int> (1024, 1366) })
    {
        const juce::Rectangle<int> window (0, 0, size.x, size.y);
        // Starts empty for each window size. The first kind, with 3 rows, records where Delete
        // lies, and the kinds with 4 and 6 rows must match it exactly.
        std::optional<juce::Rectangle<int>> deleteRow;

        for (const auto& kind : sheetKinds)
        {
            const auto where = kind.name + juce::String (" at ") + size.toString();
            World world;
            world.connect();
            auto sheet = makeSheetOf (world, kind, "Pad");
            // The panel and its rows get their places from the sheet's bounds, so these are set
            // before anything is measured.
            sheet->setBounds (window);
            const auto panel = sheet->getContentArea().toNearestInt();

            EXPECT_TRUE (window.contains (panel)) << where;
            EXPECT_EQ (panel.getBottom(), window.getBottom()) << where << ": it stands on the window's bottom edge";
            EXPECT_EQ (panel.getWidth(), window.getWidth()) << where;
            EXPECT_EQ (sheet->getTitle(), "Pad") << where;
            EXPECT_TRUE (panel.contains (sheet->getTitleArea())) << where;

            const auto rows = sheet->getVisibleButtons();
            // Stops the test on a wrong count, because rows.back() below needs at least one row.
            ASSERT_EQ ((int) rows.size(), kind.rows) << where;
            // Carries the lower edge of the last item checked, first the title's and then each
            // row's. Gaps between rows are allowed, overlaps and swapped rows are not.
            auto above = sheet->getTitleArea().getBottom();

            for (auto* row : rows)
            {
                EXPECT_TRUE (panel.contains (row->getBounds())) << where;
                EXPECT_EQ (row->getHeight(), LibraryTileListActionsDialogContent::rowHeight) << where;
                EXPECT_GE (row->getY(), above) << where << ": the rows lie under the title, in their order";
                above = row->getBottom();
            }

            // The same place for Delete whatever rows show above it.
            if (! deleteRow.has_value())
                deleteRow = rows.back()->getBounds();

            EXPECT_EQ (rows.back()->getBounds(), *deleteRow) << where;
        }
    }
}

TEST (SheetRows, OneItemsSheetKeepsItsRowsInOrderAndDeleteInItsPlaceAtEveryOpening)
{
    // Opened, closed, opened again while the link is away and once more when it is back.
    for (const auto& kind : sheetKinds)
    {
        World world;
        world.connect();
        const auto entry = isSongSheet (kind) ? world.addSong ("Tune", kind.copies) : world.addPreset ("Chords", "Pad", kind.copies);
        std::vector<juce::StringArray> rows;
        std::vector<juce::Rectangle<int>> deleteRows;

        for (const bool connected : { true, false, true })
        {
            if (connected)
                world.connect();
            else
                world.disconnect();

            // The sheet lives for one pass only, so it is gone before the next opening while the
            // entry and the world stay.
            auto sheet = openSheetOf (world, kind, entry);
            sheet->setSize (375, 667);
            rows.push_back (rowTexts (*sheet));
            deleteRows.push_back (sheet->getVisibleButtons().back()->getBounds());
            // Tests the beginning of the text because a Delete that is off reads "Delete (off)",
            // as for the device-only song.
            EXPECT_TRUE (rows.back()[rows.back().size() - 1].startsWith ("Delete")) << kind.name << ": " << rows.back().joinIntoString (", ");
        }

        // Only the two connected openings must have equal rows. The middle one may differ: with
        // the link away, the preset in sync shows "Play (off)". The place of Delete is held to all
        // three.
        EXPECT_EQ (rows[2], rows[0]) << kind.name;
        EXPECT_EQ (deleteRows[1], deleteRows[0]) << kind.name << ": Delete does not move under the pointer";
        EXPECT_EQ (deleteRows[2], deleteRows[0]) << kind.name;
    }
}

TEST (SheetEscape, EachEscapeTakesOffTheTopLayerAlone)
{
    Road road;
    ASSERT_NE (road.openEditorThroughTheSheet(), nullptr);
    road.controller.navigateTo (MessageDialogProperties::makeErrorRequest ("Saving Pad failed."));
    // Five views: page, sheet, viewer, editor and message.
    road.settleAt (5);

    const struct { const char* closed; const char* nowOnTop; } steps[] = {
        { "message",  ViewNames::metadataEditor },
        { "editor",   ViewNames::metadataViewer },
        { "viewer",   ViewNames::presetListActions },
        { "sheet",    "Page" },
    };

    auto views = road.controller.getNumViews();

    for (const auto& step : steps)
    {
        EXPECT_TRUE (road.controller.closeTopOnEscape()) << step.closed;
        // The expected count drops by one for each Escape, from 5 to 4 down to 1. An Escape that
        // took two layers would miss the count, and one that took the wrong layer would show
        // another name on top.
        road.settleAt (--views);
        ASSERT_EQ (road.controller.getNumViews(), views) << step.closed << " went alone";
        EXPECT_EQ (road.topName(), step.nowOnTop) << step.closed;
    }

    EXPECT_FALSE (road.controller.closeTopOnEscape()) << "the page is left to itself";
    EXPECT_EQ (road.controller.getNumViews(), 1);
}

TEST (SheetEscape, APanelThatMustBeAnsweredStays)
{
    Road road;
    road.controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, road.preset));
    road.controller.navigateTo (SolvaneViewProperties (ViewNames::progressDialog, SolvaneViewProperties::easeBottom, true).getTree());
    road.settleAt (3);
    EXPECT_FALSE (road.controller.closeTopOnEscape());
    // Gives a close that was merely posted time to happen, so the unchanged count of 3 (page,
    // sheet, progress) shows that the panel stayed.
    test::pumpMessages (50);
    EXPECT_EQ (road.controller.getNumViews(), 3);
}

TEST (SheetEscape, EscapeInTheEditorDropsItsEdits)
{
    Road road;
    auto* editor = road.openEditorThroughTheSheet();
    ASSERT_NE (editor, nullptr);
    road.settleAt (4);
    typeArtist (*editor, "Someone");
    // Pushes the typed text into the editor's entry at once. The check that follows proves the
    // edit had really been made, so its absence in the viewer later means it was dropped.
    editor->getEditor (1).writePendingText();
    EXPECT_EQ (editor->getEntryArtist(), "Someone");

    EXPECT_TRUE (road.controller.closeTopOnEscape());
    road.settleAt (3);
    EXPECT_EQ (road.topName(), ViewNames::metadataViewer);
    EXPECT_NE (road.top<MetadataViewerDialogContent>()->getEntryArtist(), "Someone");
}

TEST (EditorSave, ClosesTheEditorAndTheDialogsItWasOpenedThrough)
{
    // The editor lies at a different depth on each route, with four views through the sheet and
    // three straight from the page. Save has to end at the page from both, so a fixed number of
    // steps back would not do.
    for (const bool throughTheSheet : { true, false })
    {
        Road road;
        MetadataEditorDialogContent* editor = nullptr;

        if (throughTheSheet)
        {
            editor = road.openEditorThroughTheSheet();
        }
        else
        {
            auto* viewer = road.controller.open<MetadataViewerDialogContent> (requestFor (ViewNames::metadataViewer, road.preset));
            libtest::click (viewer->getContent().getDetailsButton());
            editor = road.top<MetadataEditorDialogContent>();
        }

        ASSERT_NE (editor, nullptr);
        // Unlike in the Escape test, nothing writes the pending text before the click, so the
        // artist checked at the end also shows that Save takes in what was just typed.
        typeArtist (*editor, "Someone");
        libtest::click (editor->getSaveButton());
        road.settleAt (1);
        EXPECT_EQ (road.controller.getNumViews(), 1) << (throughTheSheet ? "through the sheet" : "from the page");
        EXPECT_EQ (road.topName(), "Page");
        // Reads the preset list itself, since the editor that held the value is closed by now.
        EXPECT_EQ (MediaEntry (road.world.trees.presetList ("Chords").getChild (0)).getArtist(), "Someone");
    }
}

//==================================================================================================
namespace
{
    /** The road with the real question dialog, over a preset whose two copies differ. */
    struct QuestionRoad : Road
    {
        QuestionRoad()
        {
            controller.registerView (ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>());
            differing = world.addPreset ("Chords", "Differs", { true, true, false });
        }

        // Runs before the members of Road are destroyed, so the world and the controller are still
        // there for callbacks delivered by the pumping.
        ~QuestionRoad()
        {
            // A transfer the answer started ends when the link goes, and lets its callbacks go.
            world.disconnect();
            test::pumpMessages (20);
        }

        // Names run from the bottom up, so the page comes first and the dialog on top last.
        juce::StringArray stack() const
        {
            juce::StringArray names;
            for (int i = 0; i < controller.getNumViews(); ++i)
                names.add (controller.getView (i)->getViewProperties().getViewName());
            return names;
        }

        /** Clicks the answer of the question on top, as the user does. */
        void answer (const juce::String& text)
        {
            auto* question = top<OkCancelDialogWithContextContent>();
            ASSERT_NE (question, nullptr) << "no question on top: " << stack().joinIntoString (", ");
            // Falls back to the cancel button when the OK button has another text. The assertion
            // after it then catches an answer that neither button offers, so a wrong button is
            // never clicked.
            auto& button = question->okButton.getButtonText() == text ? question->okButton : question->cancelButton;
            ASSERT_EQ (button.getButtonText(), text);
            libtest::click (button);
        }

        /** Lets every transition end, whatever is left. */
        void settle()
        {
            // Pumping first lets a posted close or a new view start its animation. Otherwise the
            // wait below could find the animator idle and return before anything had moved.
            test::pumpMessages (20);
            test::pumpMessagesUntil ("the view's animation to end", [this] { return ! controller.getAnimator().isRunning(); });
        }

        juce::ValueTree differing;
    };
}

TEST (SheetQuestions, AnAnsweredQuestionClosesTheSheetAndEveryDialogUnderIt)
{
    // How the question is reached, the answers given, and what is left over the page: the overlay
    // of the work the answer started, or the next question.
    enum From { sheetPlay, sheetCopy, viewerOverTheSheet };
    struct Case { const char* name; From from; juce::StringArray answers; juce::StringArray left; };
    // The two-step copy is covered at each stage: "Kiru's" alone leaves a second question over the
    // page, and adding "Replace" or "Keep both" answers that one and leaves the progress overlay.
    // In every case the sheet itself must be gone.
    const Case cases[] = {
        { "Play, Kiru's version",               sheetPlay,          { "Kiru" },                { "Page" } },
        { "Play, the app's version",            sheetPlay,          { "App" },                 { "Page", ViewNames::progressDialog } },
        { "Copy from Kiru, mine",               sheetCopy,          { "Mine" },                { "Page" } },
        { "Copy from Kiru, Kiru's",             sheetCopy,          { "Kiru's" },              { "Page", ViewNames::okCancelDialog } },
        { "Copy from Kiru, Kiru's, replace",    sheetCopy,          { "Kiru's", "Replace" },   { "Page", ViewNames::progressDialog } },
        { "Copy from Kiru, Kiru's, keep both",  sheetCopy,          { "Kiru's", "Keep both" }, { "Page", ViewNames::progressDialog } },
        { "the viewer's Play, Kiru's version",  viewerOverTheSheet, { "Kiru" },                { "Page" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made anew inside the loop, so a transfer started by one answer is ended by the
        // destructor before the next case begins.
        QuestionRoad road;
        auto* sheet = road.controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, road.differing));
        ASSERT_NE (sheet, nullptr);

        if (c.from == sheetPlay)
            libtest::click (sheet->getPlayButton());
        else if (c.from == sheetCopy)
            libtest::click (sheet->getCopyFromDeviceButton());
        else
        {
            libtest::click (sheet->getDetailsButton());
            libtest::click (road.top<MetadataViewerDialogContent>()->getContent().getActionButton());
        }

        // Waits for the question to be in place: page, sheet and question make 3, and the viewer
        // between them makes 4.
        road.settleAt (c.from == viewerOverTheSheet ? 4 : 3);

        for (const auto& answer : c.answers)
        {
            // Each answer goes to whichever question is on top at that moment. For "Kiru's" then
            // "Replace", the second is looked up only after the first has settled and the next
            // question has opened.
            road.answer (answer);
            road.settle();
        }

        road.settleAt (c.left.size());
        // The wait above fixes only how many views are left. Comparing the names also tells a
        // progress overlay from a further question, as both leave two views.
        EXPECT_EQ (road.stack(), c.left);
    }
}
