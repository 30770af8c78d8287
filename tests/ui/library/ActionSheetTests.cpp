#include "ItemTestKit.h"

#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryViews.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"
#include "ui/library/SongLibraryTileListActionsDialogContent.h"

using namespace itemtest;

namespace
{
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

    template <typename Sheet>
    std::unique_ptr<Sheet> makeSheet (World& world, const juce::ValueTree& entry, const char* viewName)
    {
        return std::make_unique<Sheet> ([] {}, requestFor (viewName, entry), world.trees.application, world.trees.device);
    }
}

TEST (PresetSheet, RowsTextsAndEnablingFollowWhereThePresetLives)
{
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
        World world;
        if (c.connected)
            world.connect();

        const auto preset = world.addPreset ("Chords", "Pad", c.copies);
        auto sheet = makeSheet<PresetLibraryTileListActionsDialogContent> (world, preset, ViewNames::presetListActions);
        EXPECT_EQ (rowTexts (*sheet), c.rows) << c.name;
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
    const auto preset = world.addPreset ("Chords", "Pad", { true, false });
    auto sheet = makeSheet<PresetLibraryTileListActionsDialogContent> (world, preset, ViewNames::presetListActions);
    EXPECT_EQ (sheet->getPlayButton().getButtonText(), "Play");
    EXPECT_FALSE (sheet->getPlayButton().isEnabled());

    world.connect();
    test::pumpMessagesUntil ([&] { return sheet->getPlayButton().isEnabled(); }, 5000);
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
    auto sheet = std::make_unique<PresetLibraryTileListActionsDialogContent> ([&closes] { ++closes; },
                                                                              requestFor (ViewNames::presetListActions, preset),
                                                                              world.trees.application, world.trees.device);
    world.trees.kiru().setProperty ("activeMode", 1, nullptr);
    world.trees.kiru().setProperty ("activeMode", 3, nullptr);
    test::pumpMessagesUntil ([&] { return closes > 0; }, 5000);
    test::pumpMessages (50);
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (sheet->isClosing());
}

TEST (PresetSheet, DetailsAndDeleteOpenTheirRequests)
{
    World world;
    world.connect();
    world.trees.kiru().setProperty ("activeMode", 2, nullptr);
    const auto preset = world.addPreset ("Chords", "Pad", { true, false });
    Controller controller (world);
    auto* sheet = controller.open<PresetLibraryTileListActionsDialogContent> (requestFor (ViewNames::presetListActions, preset));
    ASSERT_NE (sheet, nullptr);

    libtest::click (sheet->getDeleteButton());
    const auto remove = controller.lastRequest (ViewNames::deleteDialog);
    ASSERT_TRUE (remove.isValid());
    EXPECT_EQ (remove["Uuid"].toString(), juce::Uuid (preset["uuid"].toString()).toString());
    EXPECT_EQ (remove["referenceType"].toString(), "PresetEntry");
    EXPECT_EQ (remove["name"].toString(), "Pad");
    EXPECT_EQ (remove["Transition"].toString(), "easeBottom");
    EXPECT_EQ (remove["NavigateOut"].toString(), "goBackTwice");

    libtest::click (sheet->getDetailsButton());
    auto* viewer = controller.getCurrentView();
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getViewProperties().getViewName(), ViewNames::metadataViewer);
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
    const auto transfer = sheet->getTransfer();

    libtest::click (sheet->getPlayButton());        // "Send to Kiru": the transfer is running
    EXPECT_TRUE (transfer->isBusy());
    EXPECT_GE (transfer.use_count(), 2);

    // The part changes: the sheet closes and is deleted while the transfer still runs.
    world.trees.kiru().setProperty ("activeMode", 3, nullptr);
    test::pumpMessagesUntil ([&] { return controller.getNumViews() <= 1 && transfer.use_count() >= 2; }, 5000);
    controller.clearViews();
    EXPECT_GE (transfer.use_count(), 2);   // the running operation still holds it
    world.disconnect();                     // the link drops: the operation ends with its onDone
    test::pumpMessages (50);
}

//==================================================================================================
TEST (SongSheet, RowsAndEnablingFollowWhereTheSongLives)
{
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

        if (! c.found)
            request.setProperty ("Uuid", juce::Uuid().toString(), nullptr);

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
    ASSERT_TRUE (sheet->getShareButton().isEnabled());

    libtest::click (sheet->getShareButton());
    const auto share = controller.lastRequest (ViewNames::shareSong);
    ASSERT_TRUE (share.isValid());
    const SolvaneViewProperties descriptor (share);
    EXPECT_EQ (descriptor.getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    EXPECT_TRUE (descriptor.getTransparent());
    EXPECT_EQ (descriptor.getUuid(), SongEntry (song).getUuid());
    EXPECT_EQ (controller.lastSong (ViewNames::shareSong), song) << "the library's own song, read while the dialog is built";
}

TEST (SongSheet, DeleteOpensTheDeleteDialogOverTheSheet)
{
    World world;
    const auto song = world.addSong ("Tune", { true, false });
    ViewController controller;
    controller.setSize (375, 667);
    controller.setTrees (world.trees.application, world.trees.device);
    registerLibraryViews (controller);
    controller.navigateTo (requestFor (ViewNames::songListActions, song));
    auto* sheet = dynamic_cast<SongLibraryTileListActionsDialogContent*> (dynamic_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
    ASSERT_NE (sheet, nullptr);

    libtest::click (sheet->getDeleteButton());
    ASSERT_EQ (controller.getNumViews(), 2);
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::deleteDialog);
}
