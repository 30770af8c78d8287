/*
 * Checks the preset page from single tile to whole view by changing the value trees it listens to
 * and reading back tiles, pills, titles and requests. A test fills a Trees object, builds a tile
 * list or page on its application and device trees, changes those trees or clicks, then looks
 * again. Some effects come at once, some as posted messages that the test must pump, and some only
 * when a tile's timer callback runs, so the order of change, pump and check matters. Tiles exist
 * once a list has a size, which is why lists are sized before their tiles are read.
 */
#include "LibraryTestKit.h"

#include "support/TestHelpers.h"
#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"
#include "ui/library/LibraryTileListActionsDialogContent.h"
#include "ui/library/PresetLibraryTile.h"
#include "ui/library/PresetLibraryView.h"

#include <thread>

using namespace libtest;

namespace
{
    // Null means either that no tile was made for the cell or that the tile is of another type;
    // dynamic_cast passes a null pointer through, so callers need one check for both.
    PresetLibraryTile* presetTile (LibraryTileListBase& list, int index)
    {
        return dynamic_cast<PresetLibraryTile*> (list.getTile (index));
    }

    // Gives one flag per cell in row order. A missing tile fails the test but still adds false, so
    // the array keeps the length of the list and later flags stay in their places when compared.
    juce::Array<bool> highlights (LibraryTileListBase& list)
    {
        juce::Array<bool> result;
        for (int i = 0; i < list.getNumTiles(); ++i)
        {
            auto* tile = list.getTile (i);
            EXPECT_NE (tile, nullptr) << "no tile made for cell " << i;
            result.add (tile != nullptr && tile->isHighlighted());
        }
        return result;
    }

    // Records one copy of a preset under the entry with its uuid, making the entry on first use. A
    // second call for the same preset adds another Location to that entry, which is how a preset
    // comes to have both a local and a device copy.
    void addLocation (Trees& trees, const juce::ValueTree& preset, const juce::String& url, int crc)
    {
        auto entries = trees.presetLocations();
        auto entry = entries.getChildWithProperty ("uuid", preset["uuid"]);

        if (! entry.isValid())
        {
            entry = juce::ValueTree ("Entry");
            entry.setProperty ("uuid", preset["uuid"], nullptr);
            entries.appendChild (entry, nullptr);
        }

        // ValueTree::setProperty returns the tree itself, so the Location can be built and
        // appended in one expression.
        entry.appendChild (juce::ValueTree ("Location").setProperty ("url", url, nullptr).setProperty ("crc", crc, nullptr), nullptr);
    }

    // Builds the whole preset page on the given trees and sizes it at once, so its layout and the
    // tiles in view are there before a test looks. Trees must be filled first when a test needs
    // presets present at construction.
    struct PresetPage
    {
        explicit PresetPage (Trees& t)
            : page (SolvaneViewProperties ("PRESETS").getTree(), t.application, t.device)
        {
            page.setSize (375, 667);
        }

        PresetLibraryView page;
    };
}

// The tile list looks for its mode's PresetList when it is constructed. One appended later is not
// picked up, not even by setFilter, which rebuilds the tiles, so the count stays 0 although a
// matching preset is now in the tree.
TEST (PresetList, AListMissingAtConstructionStaysEmpty)
{
    Trees trees (false);
    PresetLibraryTileList list (KiruMode::Chords, trees.application, trees.device, {}, {});

    auto chords = juce::ValueTree ("PresetList").setProperty ("mode", "Chords", nullptr);
    // A ValueTree is a handle to a shared node, so the preset appended to chords on the next line
    // lands in the device tree as well.
    trees.device.getChildWithName ("PresetLibrary").appendChild (chords, nullptr);
    chords.appendChild (makePreset ("Chords", { "Late" }), nullptr);
    list.setFilter ("");
    EXPECT_EQ (list.getNumTiles(), 0);
}

// A tile lights up when its name equals the loaded preset's name for the list's own mode. Names
// need not be unique: two presets called Kit A are both lit.
TEST (PresetList, HighlightFollowsTheDeviceNameForItsModeOnly)
{
    Trees trees;
    for (auto* name : { "Kit A", "Kit B", "Kit A" })
        trees.presetList ("Drums").appendChild (makePreset ("Drums", { name }), nullptr);
    // The bass preset shares a name with a drum preset, so a list that listened to the wrong mode
    // would light the wrong tile.
    trees.presetList ("Bass").appendChild (makePreset ("Bass", { "Kit B" }), nullptr);

    PresetLibraryTileList drums (KiruMode::Drums, trees.application, trees.device, {}, {});
    PresetLibraryTileList bass (KiruMode::Bass, trees.application, trees.device, {}, {});
    for (auto* list : { &drums, &bass })
        list->setSize (375, 1000);   // tiles are made for what is in view
    // A second properties object attached to the same device tree, so what it writes reaches both
    // lists through their listeners.
    KiruDeviceProperties writer { KiruDeviceProperties::Ids::treeType };
    writer.attachExisting (trees.device);

    // By name: the two tiles called Kit A, then Kit B.
    const struct { KiruMode::ModeId mode; const char* name; juce::Array<bool> drums, bass; } steps[] = {
        { KiruMode::Drums, "Kit A", { true, true, false },  { false } },
        { KiruMode::Bass,  "Kit B", { true, true, false },  { true } },
        { KiruMode::Drums, "kit b", { false, false, false }, { true } },   // case counts
        { KiruMode::Drums, "Kit B", { false, false, true }, { true } },
    };

    for (const auto& step : steps)
    {
        // The device's report of a mode's loaded preset, as the link writes it (on the message thread).
        writer.setModePresetName (step.mode, step.name);
        // Highlights arrive as posted messages, so this pumps until both lists match or the wait
        // ends. The checks after it then report which list was wrong and at which name.
        test::pumpMessagesUntil ("the page's posted highlights", [&] { return highlights (drums) == step.drums && highlights (bass) == step.bass; });
        EXPECT_EQ (highlights (drums), step.drums) << step.name;
        EXPECT_EQ (highlights (bass), step.bass) << step.name;
    }
}

// Showing a hidden list brings its highlights up to date only while a device is connected, whereas
// a filter change does it in either state.
TEST (PresetList, FilterChangesHighlightTheLoadedPresetVisibilityOnlyWhileConnected)
{
    Trees trees;
    for (auto* name : { "Kit A", "Kit B" })
        trees.presetList ("Drums").appendChild (makePreset ("Drums", { name }), nullptr);
    // Bass has a loaded preset named like a drum tile, so the list must read the Drums entry to
    // answer Kit B.
    trees.setLoadedPreset ("Bass", "Kit A");
    trees.setLoadedPreset ("Drums", "Kit B");

    PresetLibraryTileList list (KiruMode::Drums, trees.application, trees.device, {}, {});
    list.setSize (375, 1000);
    list.setVisible (false);
    // The loaded name is known from construction, yet no tile is lit: the name and the tiles'
    // highlights are updated at different times.
    EXPECT_EQ (list.getLoadedPresetName(), "Kit B");
    EXPECT_EQ (highlights (list), juce::Array<bool> ({ false, false }));

    list.setVisible (true);   // disconnected: nothing changes
    EXPECT_EQ (highlights (list), juce::Array<bool> ({ false, false }));

    // "kit" passes both presets, so two tiles remain and the rebuild lights the second one, Kit B.
    list.setFilter ("kit");   // whatever the connection
    EXPECT_EQ (highlights (list), juce::Array<bool> ({ false, true }));

    trees.setLoadedPreset ("Drums", "Kit A");
    // The list must be hidden first, because JUCE reports a visibility change only when the flag
    // really flips; setVisible (true) on a visible list would do nothing.
    list.setVisible (false);
    trees.connect ("123456789");
    list.setVisible (true);
    EXPECT_EQ (highlights (list), juce::Array<bool> ({ true, false }));
}

// A tile shows a changed name at once but leaves its swatch to a one-second timer, so a run of
// property changes costs one refresh. The test calls timerCallback itself instead of waiting for
// that second.
TEST (PresetTile, ABurstOfChangesGivesOneRefreshAfterTheLast)
{
    Trees trees;
    auto preset = makePreset ("Bass", { "Bassline" });
    trees.presetList ("Bass").appendChild (preset, nullptr);
    PresetLibraryTileList list (KiruMode::Bass, trees.application, trees.device, {}, {});
    list.setSize (375, 1000);
    auto* tile = presetTile (list, 0);
    ASSERT_NE (tile, nullptr);
    auto& swatch = tile->getSwatchButton();
    EXPECT_EQ (swatch.swatchColour, KiruMode::getPrimaryColour (KiruMode::Bass));
    // Nothing is pending on a fresh tile, so the running timer seen below comes from the name
    // changes.
    EXPECT_FALSE (tile->isTimerRunning());

    for (auto* name : { "One", "Two", "Three" })
        preset.setProperty ("name", name, nullptr);

    EXPECT_EQ (tile->getName(), "Three");
    EXPECT_EQ (tile->getNameLabel().getText(), "Three");
    EXPECT_TRUE (tile->isTimerRunning());
    EXPECT_EQ (tile->getTimerInterval(), 1000);

    // Changes only the mode property; the preset stays in the Bass list, so the tile lives on and
    // its colour alone shows whether the refresh has run.
    preset.setProperty ("mode", "Lead", nullptr);
    EXPECT_EQ (swatch.swatchColour, KiruMode::getPrimaryColour (KiruMode::Bass));   // not before the timer
    // The callback also stops the timer, so the refresh does not repeat every second until the
    // next change.
    tile->timerCallback();
    EXPECT_EQ (swatch.swatchColour, KiruMode::getPrimaryColour (KiruMode::Lead));
    EXPECT_FALSE (tile->isTimerRunning());
}

/** A Drums preset "Kit" with a copy on the connected device 123456789 (and a local copy at
    `localUrl` when given). */
static juce::ValueTree addKitOnDevice (Trees& trees, const juce::String& localUrl = {})
{
    auto preset = makePreset ("Drums", { "Kit" });
    trees.presetList ("Drums").appendChild (preset, nullptr);
    // With no localUrl the preset is on the device only. When there is a local copy it gets the
    // same crc, 7, as the device copy.
    if (localUrl.isNotEmpty())
        addLocation (trees, preset, localUrl, 7);
    // The host part of the URL is the serial number connected on the next line; the device mark
    // depends on that device being there.
    addLocation (trees, preset, "kiru://123456789/Presets/Drum/Kit.veltpreset", 7);
    trees.connect ("123456789");
    return preset;
}

// The folder mark stands for a file that really exists, not just for a Location in the tree.
// Deleting the file leaves the Location behind, and the mark goes when the tile next refreshes and
// finds no file.
TEST (PresetTile, MarksFollowTheLocationsAtTheNextRefresh)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "Kit.veltpreset";
    // The file has to be on disk before the list is built, since the first state of the folder
    // mark is read from it.
    ASSERT_TRUE (file.replaceWithText ("<PresetEntry/>"));

    Trees trees;
    auto preset = addKitOnDevice (trees, juce::URL (file).toString (false));

    PresetLibraryTileList list (KiruMode::Drums, trees.application, trees.device, {}, {});
    list.setSize (375, 1000);
    ASSERT_NE (presetTile (list, 0), nullptr);
    auto& swatch = presetTile (list, 0)->getSwatchButton();
    EXPECT_TRUE (swatch.showFolderGlyph);
    EXPECT_TRUE (swatch.showDeviceGlyph);

    ASSERT_TRUE (file.deleteFile());
    EXPECT_TRUE (swatch.showFolderGlyph);   // not before the next refresh
    // Deleting a file changes no tree, so the test touches the preset and then runs the tile's
    // timer callback by hand. The device copy is unaffected and keeps its mark.
    preset.setProperty ("tagList", "#x", nullptr);
    presetTile (list, 0)->timerCallback();
    EXPECT_FALSE (swatch.showFolderGlyph);
    EXPECT_TRUE (swatch.showDeviceGlyph);
}

// The device mark needs two things at once: a connected status and the serial number named in the
// preset's location. Either one missing takes the mark away.
TEST (PresetTile, TheDeviceMarkGoesWithTheDeviceAndComesBackWithIt)
{
    Trees trees;
    addKitOnDevice (trees);

    PresetLibraryTileList list (KiruMode::Drums, trees.application, trees.device, {}, {});
    list.setSize (375, 1000);
    ASSERT_NE (presetTile (list, 0), nullptr);
    auto& swatch = presetTile (list, 0)->getSwatchButton();
    EXPECT_TRUE (swatch.showDeviceGlyph);

    // Each status the link reports, heard at once by the tiles made.
    struct Case { int status; bool mark; };
    // Only status 1 shows the mark. Each value differs from the one before, because a ValueTree
    // tells its listeners of a property only when its value changes. The serial number stays set
    // throughout, so returning to 1 is enough to bring the mark back.
    for (const auto& c : { Case { 0, false }, Case { 1, true }, Case { 2, false }, Case { 0, false }, Case { 1, true } })
    {
        trees.comm().setProperty ("connectedStatus", c.status, nullptr);
        test::pumpMessages (20);
        EXPECT_EQ (swatch.showDeviceGlyph, c.mark) << c.status;
    }

    // As the link has a device go and come back: the serial number is cleared with the
    // connection, and told again only after the device is connected.
    CommProperties link;
    link.attachExisting (trees.comm());
    // Unlike the loop above, this clears the serial number too, so the status alone can no longer
    // restore the mark.
    link.resetConnection();
    test::pumpMessages (20);
    EXPECT_FALSE (swatch.showDeviceGlyph);
    link.setConnectedStatus (ConnectionStatus::connected, true);
    test::pumpMessages (20);
    EXPECT_FALSE (swatch.showDeviceGlyph) << "no serial number yet";
    // The tile has to listen for the serial number as well as the status; one that heard only the
    // status would stay unmarked from here on.
    link.setHardwareSerialNumber ("123456789");
    test::pumpMessages (20);
    EXPECT_TRUE (swatch.showDeviceGlyph) << "the mark comes back with the device's serial number";

    // A tile made while no device is there has no mark.
    trees.comm().setProperty ("connectedStatus", 0, nullptr);
    // Tiles work out the mark when they are made too, not just on a change. The serial number is
    // still set here, so the status of 0 is what keeps the mark off.
    PresetLibraryTileList later (KiruMode::Drums, trees.application, trees.device, {}, {});
    later.setSize (375, 1000);
    ASSERT_NE (presetTile (later, 0), nullptr);
    EXPECT_FALSE (presetTile (later, 0)->getSwatchButton().showDeviceGlyph);
}

// Work posted for a tile may come up after that tile and its list are gone, and must then be
// dropped. Reaching the end without touching a deleted object is the result.
TEST (PresetList, ATileDeletedWithItsRefreshQueuedIsSkipped)
{
    Trees trees;
    auto preset = makePreset ("Drums", { "Kit" });
    trees.presetList ("Drums").appendChild (preset, nullptr);
    // The list is held by pointer so the test can destroy it before the messages run. The empty
    // actions are spelled out because make_unique cannot deduce a type from {}.
    auto list = std::make_unique<PresetLibraryTileList> (KiruMode::Drums, trees.application, trees.device,
                                                         LibraryTileBase::TreeAction(), LibraryTileBase::TreeAction());
    list->setSize (375, 1000);
    ASSERT_NE (list->getTile (0), nullptr);
    preset.setProperty ("name", "Changed", nullptr);   // the tile's timer runs
    KiruDeviceProperties writer { KiruDeviceProperties::Ids::treeType };
    writer.attachExisting (trees.device);
    // Posts a highlight update on top of the running timer, so both kinds of pending work exist
    // when the tile is deleted.
    writer.setModePresetName (KiruMode::Drums, "Changed");
    list->setFilter ("k");   // the rebuild deletes the tile, then the list goes
    list.reset();
    // Runs what was posted while the tile and list still existed; nothing may be pumped before
    // this, or the updates would find them alive.
    test::pumpMessages (50);
    SUCCEED();
}

// The mode button writes activeMode and the page turns because it listens to that property.
// Writing the property directly, as the end of the test does, therefore has the same effect as a
// click.
TEST (PresetPage, ModeButtonWritesActiveModeAndThePageFollows)
{
    Trees trees;
    trees.presetList ("Bass").appendChild (makePreset ("Bass", { "Bassline" }), nullptr);
    PresetPage p (trees);
    auto& page = p.page;

    EXPECT_EQ (page.getName(), "Drum Presets");
    EXPECT_EQ (page.getTileList(), page.getPage (0).tileList.get());
    EXPECT_TRUE (page.getPage (0).viewport.isVisible());

    click (page.getPage (1).modeButton);
    EXPECT_EQ ((int) trees.kiru()["activeMode"], 1);
    EXPECT_EQ (page.getName(), "Bass Presets");
    EXPECT_EQ (page.getTitleLabel().getText(), "Bass Presets");
    EXPECT_EQ (page.getTileList(), page.getPage (1).tileList.get());
    // Exactly one of the four pages may be visible with its button on, so turning to page 1 must
    // also switch page 0 off.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (page.getPage (i).viewport.isVisible(), i == 1);
        EXPECT_EQ (page.getPage (i).modeButton.getToggleState(), i == 1);
    }

    trees.kiru().setProperty ("activeMode", 2, nullptr);
    EXPECT_EQ (page.getName(), "Chord Presets");
}

// Pill 0 shows when the active page has a preset of the user's own, and pill 1 only when it has
// templates as well. A single kind of template presets shows neither, since neither pill would
// narrow the list. The third field of makePreset sets readOnly, which makes a preset a template.
TEST (PresetPage, PillsFollowTheActiveModesPresets)
{
    Trees trees;
    trees.presetList ("Drums").appendChild (makePreset ("Drums", { "Factory", "", true }), nullptr);
    trees.presetList ("Bass").appendChild (makePreset ("Bass", { "Mine" }), nullptr);
    PresetPage p (trees);
    auto& page = p.page;

    EXPECT_FALSE (page.getPill (0).isVisible());   // templates only
    EXPECT_FALSE (page.getPill (1).isVisible());

    // The first user preset beside the template brings both pills back without any message being
    // pumped.
    trees.presetList ("Drums").appendChild (makePreset ("Drums", { "New" }), nullptr);
    EXPECT_TRUE (page.getPill (0).isVisible());
    EXPECT_TRUE (page.getPill (1).isVisible());
    EXPECT_EQ (page.getTileList()->getNumTiles(), 2);

    // The row is laid out again at once: the pills that came back take their places in front.
    EXPECT_EQ (page.getPill (0).getBounds().getPosition(), juce::Point<int> (15, 71));
    EXPECT_GT (page.getPill (0).getWidth(), 0);
    // Pills stand 7 pixels apart, so pill 2 must have moved right to make room for the two that
    // reappeared.
    EXPECT_EQ (page.getPill (2).getX(), page.getPill (1).getRight() + 7);

    // Bass holds one user preset and no template, so the same rule gives pill 0 without pill 1.
    trees.kiru().setProperty ("activeMode", 1, nullptr);
    EXPECT_TRUE (page.getPill (0).isVisible());    // user presets only
    EXPECT_FALSE (page.getPill (1).isVisible());
}

TEST (PresetPage, PillsFollowEachPresetAddedRemovedOrMadeATemplateOnTheActivePage)
{
    Trees trees;
    auto drums = trees.presetList ("Drums");
    auto factory = makePreset ("Drums", { "Factory", "", true });
    auto mine = makePreset ("Drums", { "Mine" });
    drums.appendChild (factory, nullptr);
    PresetPage p (trees);
    auto& page = p.page;

    // The steps run in order on the same trees, each starting from what the last one left;
    // reordering them changes the expected flags.
    struct Step { const char* what; std::function<void()> act; bool madeByYou, templates; };
    // Counting the active page's user presets and templates, the steps go 0 and 1, 1 and 1, 1 and
    // 0, 0 and 1, 1 and 0, unchanged for the other page's list, 0 and 0, then on the bass page 0
    // and 1, 1 and 1. Pill 0 needs the first count above zero, pill 1 needs both.
    const Step steps[] = {
        { "templates only",                 [] {},                                                          false, false },
        { "one of the user's own added",    [&] { drums.appendChild (mine, nullptr); },                     true,  true },
        { "the template removed",           [&] { drums.removeChild (factory, nullptr); },                  true,  false },
        { "the user's own made a template", [&] { mine.setProperty ("readOnly", true, nullptr); },          false, false },
        { "and the user's own again",       [&] { mine.setProperty ("readOnly", false, nullptr); },         true,  false },
        { "another page's list changes",    [&] { trees.presetList ("Bass").appendChild (makePreset ("Bass", { "B", "", true }), nullptr); },
                                                                                                            true,  false },
        { "the last one removed",           [&] { drums.removeChild (mine, nullptr); },                     false, false },
        { "the other page turned to",       [&] { trees.kiru().setProperty ("activeMode", 1, nullptr); test::pumpMessages (50); },
                                                                                                            false, false },
        { "one of the user's own there",    [&] { trees.presetList ("Bass").appendChild (makePreset ("Bass", { "A" }), nullptr); },
                                                                                                            true,  true },
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (page.getPill (0).isVisible(), step.madeByYou) << step.what;
        EXPECT_EQ (page.getPill (1).isVisible(), step.templates) << step.what;
    }
}

// The search text and pills belong to the page as a whole, so a mode's list must take on the
// current filter when it is turned to, rather than keep the one it had when last shown.
TEST (PresetPage, APageTurnedToShowsWhatTheHeaderSays)
{
    Trees trees;
    for (const auto* mode : { "Drums", "Bass" })
    {
        trees.presetList (mode).appendChild (makePreset (mode, { "Local" }), nullptr);
        trees.presetList (mode).appendChild (makePreset (mode, { "Kept", "", false,
                                                                 "kiru://123456789/Presets/" + juce::String (mode) + "/Kept.veltpreset" }), nullptr);
    }
    PresetPage p (trees);
    auto& page = p.page;

    click (page.getPill (2));   // Device
    ASSERT_EQ (page.getTileList()->getNumTiles(), 1);

    click (page.getPage (1).modeButton);
    ASSERT_TRUE (page.getPill (2).getToggleState());
    ASSERT_EQ (page.getTileList(), page.getPage (1).tileList.get());
    EXPECT_EQ (page.getTileList()->getNumTiles(), 1);
    EXPECT_EQ (page.getTileList()->getFilter(), "filter:device");

    // Search and pill both carry over; turning back finds the first page filtered the same way.
    page.getSearchEditor().setText ("kept", true);
    click (page.getPage (0).modeButton);
    // The search text and the pill's term are joined into one filter string with a comma. "kept"
    // matches Kept whatever the case, so one tile is left.
    EXPECT_EQ (page.getTileList()->getFilter(), "kept, filter:device");
    EXPECT_EQ (page.getTileList()->getNumTiles(), 1);
}

// Opening details or actions from a tile sends a request that must name the preset, the active
// mode and how the view slides in.
TEST (PresetPage, RequestsCarryThePresetAndTheActiveMode)
{
    Trees trees;
    trees.kiru().setProperty ("activeMode", 3, nullptr);
    const auto preset = makePreset ("Lead", { "Lead One" });
    trees.presetList ("Lead").appendChild (preset, nullptr);
    // Requests for the two named views end up in controller.requests. Opening the PRESETS page
    // itself is not counted, so the two clicks below give a size of 2.
    RecordingController controller (trees, { "class MetadataViewerDialogContent", "Preset List Actions" });
    controller.registerView ("PRESETS", ViewController::factoryFor<PresetLibraryView>());
    controller.navigateTo (SolvaneViewProperties ("PRESETS").getTree());
    auto* page = dynamic_cast<PresetLibraryView*> (controller.getCurrentView());
    ASSERT_NE (page, nullptr);

    auto* tile = page->getTileList()->getTile (0);
    // The click order fixes the order of the requests, which are compared by index with the
    // expected rows.
    click (*tile->getImageButton());
    click (tile->getMoreButton());

    ASSERT_EQ (controller.requests.size(), 2u);
    const struct { const char* view; const char* transition; bool transparent; } expected[] = {
        { "class MetadataViewerDialogContent", "easeLeft", false },
        { "Preset List Actions", "easeBottom", true },
    };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& request = controller.requests[i];
        EXPECT_EQ (request["ViewName"].toString(), juce::String (expected[i].view));
        EXPECT_EQ (request["Transition"].toString(), juce::String (expected[i].transition));
        EXPECT_EQ ((bool) request["Transparent"], expected[i].transparent);
        EXPECT_EQ (request["referenceType"].toString(), "PresetEntry");
        EXPECT_EQ (request["Mode"].toString(), "Lead");
        // The request carries the uuid without its dashes, so the preset's own text has to be
        // stripped before comparing.
        EXPECT_EQ (request["Uuid"].toString(), preset["uuid"].toString().removeCharacters ("-"));
    }
}

// The play modes are 0 to 3. Any other activeMode leaves no page active, so the tile list and
// viewport are null and every path that uses them has to cope with that.
TEST (PresetPage, AnActiveModeOutsideThePlayModesShowsNoPageAndNothingCrashes)
{
    for (int active : { 4, -1, 17 })
    {
        Trees trees;
        trees.kiru().setProperty ("activeMode", active, nullptr);
        trees.presetList ("Drums").appendChild (makePreset ("Drums", { "Kit" }), nullptr);
        PresetPage p (trees);
        auto& page = p.page;

        EXPECT_EQ (page.getTileList(), nullptr) << active;
        EXPECT_EQ (page.getViewport(), nullptr) << active;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FALSE (page.getPage (i).viewport.isVisible()) << active;
            EXPECT_FALSE (page.getPage (i).modeButton.getToggleState()) << active;
        }
        // The title still comes from KiruMode::getInfo, which must give a name for indices such as
        // -1 and 17 too.
        EXPECT_EQ (page.getName(), juce::String (KiruMode::getInfo (active).singularName) + " Presets");

        // Search, a pill, a library change and a new layout each reach for the active page, and
        // here there is none.
        page.getSearchEditor().setText ("k", true);
        click (page.getPill (2));
        trees.presetList ("Drums").appendChild (makePreset ("Drums", { "Kit 2" }), nullptr);
        // The size has to differ from the current one for JUCE to call resized, hence the detour
        // through 200 by 100.
        page.setSize (200, 100);
        page.setSize (375, 667);
        // Drums does hold user presets, but the pills go by the active page, so pill 0 stays
        // hidden.
        EXPECT_FALSE (page.getPill (0).isVisible()) << active;
    }
}

namespace
{
    // Smallest usable actions sheet: it fills in the functions a concrete sheet supplies and lets
    // the test read the enabled state of the base class's buttons.
    class TestSheet : public LibraryTileListActionsDialogContent
    {
    public:
        explicit TestSheet (Trees& trees)
            : LibraryTileListActionsDialogContent ([] {}, SolvaneViewProperties ("Sheet").getTree(), trees.application, trees.device) {}

        std::vector<juce::Component*> getVisibleButtons() override   { return { &detailsButton }; }
        void showDetails() override {}

        bool duplicateEnabled() const   { return duplicateButton.isEnabled(); }
        bool deleteEnabled() const      { return deleteButton.isEnabled(); }
    };
}

// A copy from the device is offered when the device has one and the local copy is absent or has
// another crc. Duplicate and delete need a local copy, whatever the device holds.
TEST (LibraryActionsSheet, LocationFlagsAndEnabling)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "Entry.veltpreset";
    ASSERT_TRUE (file.replaceWithText ("<PresetEntry/>"));
    const auto localUrl = juce::URL (file).toString (false);
    const juce::String deviceUrl = "kiru://123456789/Presets/Drum/Entry.veltpreset";

    // With crc 5 on both sides the copies are in sync and nothing is offered; with 5 and 6 they
    // differ and the copy is offered. A device copy alone is offered too, but duplicate and delete
    // stay disabled.
    const struct { const char* name; bool local; bool device; int localCrc, deviceCrc; bool offer, enabled; } cases[] = {
        { "device copy only",         false, true,  0, 5, true,  false },
        { "local copy in sync",       true,  true,  5, 5, false, true },
        { "local copy out of sync",   true,  true,  5, 6, true,  true },
        { "local copy only",          true,  false, 5, 0, false, true },
        { "no copy",                  false, false, 0, 0, false, false },
    };

    for (const auto& c : cases)
    {
        Trees trees;
        trees.connect ("123456789");
        const auto preset = makePreset ("Drums", { "Entry" });
        // The file exists in every case, so the Location entry alone decides whether the preset
        // counts as having a local copy. In the last case neither call runs and the preset has no
        // entry at all.
        if (c.local)  addLocation (trees, preset, localUrl, c.localCrc);
        if (c.device) addLocation (trees, preset, deviceUrl, c.deviceCrc);

        TestSheet sheet (trees);
        // The flags are not worked out by the constructor alone: the test passes the uuid and the
        // locations read from the application tree before asking the sheet anything.
        sheet.updateLocationFlags (juce::Uuid (preset["uuid"].toString()),
                                   MediaLocations (MediaLocations::Ids::PresetLocations, trees.application));
        EXPECT_EQ (sheet.hasLocalCopy(), c.local) << c.name;
        EXPECT_EQ (sheet.isOnDevice(), c.device) << c.name;
        EXPECT_EQ (sheet.offersCopyFromDevice(), c.offer) << c.name;
        EXPECT_EQ (sheet.duplicateEnabled(), c.enabled) << c.name;
        EXPECT_EQ (sheet.deleteEnabled(), c.enabled) << c.name;
    }
}

// A mode's page with no preset to show says so in one line at the top of its grid; a page turned
// to with presets hides it, and Offline, always empty without a cloud, says what it holds none of.
TEST (PresetPage, AnEmptyPageOrFilterSaysSoInOneLine)
{
    Trees trees;
    trees.presetList ("Bass").appendChild (makePreset ("Bass", { "Bassline" }), nullptr);
    PresetPage p (trees);
    auto& page = p.page;
    auto& note = page.getEmptyNote();

    // The steps share one page, so clicking pill 3 twice turns Offline on and then off again, and
    // the search that follows runs without it.
    struct Step { const char* what; std::function<void()> act; bool shown; const char* text; };
    const Step steps[] = {
        { "the drum page, empty",     [] {},                                      true,  "No presets yet" },
        { "the bass page",            [&] { click (page.getPage (1).modeButton); }, false, "" },
        { "Offline on the bass page", [&] { click (page.getPill (3)); },           true,  "No presets match Offline" },
        { "Offline off again",        [&] { click (page.getPill (3)); },           false, "" },
        { "a search finding nothing", [&] { page.getSearchEditor().setText ("zz", true); }, true, "No presets match \"zz\"" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        test::pumpMessages (30);    // the search field tells of its change as a message
        EXPECT_EQ (note.isVisible(), step.shown);

        // Text and position are compared only while the note shows; the empty strings in the table
        // are never checked.
        if (step.shown)
        {
            EXPECT_EQ (note.getText(), juce::String (step.text));
            EXPECT_EQ (note.getY(), page.getViewport()->getY() + 15);
            EXPECT_EQ (note.getX(), 15);
        }
    }
}
