#include "LibraryTestKit.h"

#include "support/TestHelpers.h"

#include "device/KiruDeviceProperties.h"
#include "device/instances/DeviceNameReader.h"
#include "library/MediaEntry.h"
#include "ui/library/PresetLibraryTileList.h"
#include "ui/library/SongLibraryTileList.h"

#include <memory>
#include <thread>
#include <vector>

/** Tile lists in a viewport make tiles only for the cells in view: what scrolling, rebuilding and
    deleting do to them. */
namespace
{
    using namespace libtest;

    constexpr int viewWidth = 375, viewHeight = 549;
    // The preset grid's cells in that view: three rows fill it, two columns across it.
    const auto gridCell = LibraryTileListGrid::getCellSize (viewHeight, viewWidth - 8);
    constexpr int gridColumns = 2;

    /** The top of the grid row that holds the cell. */
    int gridRowTop (int index)              { return index / gridColumns * gridCell.y; }

    juce::String presetName (int index)     { return "P" + juce::String (index).paddedLeft ('0', 4); }

    /** A long list in a viewport the size of the phone page's, recording the entries clicked. */
    struct ScrolledList
    {
        enum class Kind { presets, songs };

        ScrolledList (Trees& trees, Kind kind, int count)
        {
            const auto record = [this] (juce::ValueTree entry) { clicked.push_back (entry); };

            for (int i = 0; i < count; ++i)
            {
                const auto tags = juce::String (i % 2 == 0 ? "#even" : "#odd");

                if (kind == Kind::presets)
                    trees.presetList ("Drums").appendChild (makePreset ("Drums", { presetName (i), tags }), nullptr);
                else
                    trees.songLibrary().appendChild (makeSong ({ presetName (i), tags }), nullptr);
            }

            if (kind == Kind::presets)
                list = std::make_unique<PresetLibraryTileList> (KiruMode::Drums, trees.application, trees.device, record, record);
            else
                list = std::make_unique<SongLibraryTileList> (trees.application, trees.device, record, record, [] (juce::ValueTree) {});

            viewport = std::make_unique<juce::Viewport>();
            viewport->setBounds (0, 0, viewWidth, viewHeight);
            viewport->setVisible (true);
            viewport->setViewedComponent (list.get(), false);
            list->setBounds (4, 0, viewWidth - 8, viewHeight);
        }

        ~ScrolledList()
        {
            // The viewport first, as the preset page's go.
            viewport.reset();
            list.reset();
        }

        juce::Rectangle<int> viewArea() const   { return list->getShownArea(); }

        /** Every cell the view meets has its tile, bound to its entry and in its cell; no entry's
            cell further than two view heights from it has one. */
        void expectTilesMatchTheView (const std::string& label) const
        {
            const auto shown = viewArea();
            ASSERT_FALSE (shown.isEmpty()) << label;
            const auto far = shown.expanded (0, 2 * shown.getHeight());
            int inView = 0;

            for (int i = 0; i < list->getNumTiles(); ++i)
            {
                const auto cell = list->getCellBounds (i);
                auto* tile = list->getTile (i);

                if (cell.intersects (shown))
                {
                    ++inView;
                    ASSERT_NE (tile, nullptr) << label << ", cell " << i;
                    EXPECT_EQ (tile->getBounds(), cell) << label << ", cell " << i;

                    if (list->getEntry (i).isValid())
                    {
                        EXPECT_EQ (tile->getTree(), list->getEntry (i)) << label << ", cell " << i;
                    }
                }
                else if (! cell.intersects (far) && list->getEntry (i).isValid())
                {
                    EXPECT_EQ (tile, nullptr) << label << ", cell " << i;
                }
            }

            EXPECT_GT (inView, 0) << label;
        }

        /** The tile under the point of the viewport, found as a click would find it. */
        LibraryTileBase* tileAt (juce::Point<int> inViewport) const
        {
            auto* hit = viewport->getComponentAt (inViewport);
            auto* tile = dynamic_cast<LibraryTileBase*> (hit);
            return tile != nullptr ? tile : (hit != nullptr ? hit->findParentComponentOfClass<LibraryTileBase>() : nullptr);
        }

        /** The index of the cell under the point of the viewport; -1 when none. */
        int cellAt (juce::Point<int> inViewport) const
        {
            const auto inList = list->getLocalPoint (viewport.get(), inViewport);

            for (int i = 0; i < list->getNumTiles(); ++i)
                if (list->getCellBounds (i).contains (inList))
                    return i;

            return -1;
        }

        std::unique_ptr<LibraryTileListBase> list;
        std::unique_ptr<juce::Viewport> viewport;
        std::vector<juce::ValueTree> clicked;
    };

    using Kind = ScrolledList::Kind;
}

TEST (LazyTiles, ScrollingMakesTheTilesComingIntoViewAndTheirClicksReachTheirEntries)
{
    const struct { const char* name; Kind kind; int count, contentHeight; } lists[] = {
        { "preset grid, two columns", Kind::presets, 300, 150 * gridCell.y },
        { "song rows",               Kind::songs,   300, 301 * 65 },   // "New Song" first
    };

    for (const auto& l : lists)
    {
        Trees trees;
        ScrolledList scrolled (trees, l.kind, l.count);
        auto& list = *scrolled.list;
        auto& viewport = *scrolled.viewport;
        EXPECT_EQ (list.getHeight(), l.contentHeight) << l.name;
        EXPECT_EQ (list.getNumTiles(), l.kind == Kind::songs ? l.count + 1 : l.count) << l.name;

        const auto bottom = l.contentHeight - viewport.getMaximumVisibleHeight();
        const struct { const char* name; int y; } steps[] = {
            { "top", 0 }, { "one row down", 65 }, { "middle", l.contentHeight / 2 }, { "odd place", 12345 },
            { "bottom", bottom }, { "back to the middle", l.contentHeight / 2 - 300 }, { "back to the top", 0 },
        };

        for (const auto& step : steps)
        {
            const auto label = std::string (l.name) + ", " + step.name;
            viewport.setViewPosition (0, step.y);
            ASSERT_EQ (viewport.getViewPositionY(), step.y) << label;
            scrolled.expectTilesMatchTheView (label);

            // A click at the view's centre and near its bottom reaches the entry of the cell there.
            for (const auto at : { juce::Point<int> (100, viewHeight / 2), juce::Point<int> (60, viewHeight - 30) })
            {
                const auto index = scrolled.cellAt (at);
                auto* tile = scrolled.tileAt (at);

                if (index < 0)
                {
                    EXPECT_EQ (tile, nullptr) << label << ": between rows";
                    continue;
                }

                ASSERT_NE (tile, nullptr) << label;
                EXPECT_EQ (tile, list.getTile (index)) << label;

                if (! list.getEntry (index).isValid())
                    continue;   // the "New Song" row opens no entry

                scrolled.clicked.clear();
                click (*tile->getImageButton());
                click (tile->getMoreButton());
                ASSERT_EQ (scrolled.clicked.size(), 2u) << label;
                EXPECT_EQ (scrolled.clicked[0], list.getEntry (index)) << label;
                EXPECT_EQ (scrolled.clicked[1], list.getEntry (index)) << label;
            }
        }
    }
}

TEST (LazyTiles, AHighlightSetBeforeATileIsMadeShowsOnTheTileMadeLater)
{
    Trees trees;
    ScrolledList scrolled (trees, Kind::presets, 200);
    auto& list = dynamic_cast<PresetLibraryTileList&> (*scrolled.list);
    ASSERT_EQ (list.getTile (150), nullptr) << "far down, no tile yet";

    KiruDeviceProperties writer { KiruDeviceProperties::Ids::treeType };
    writer.attachExisting (trees.device);
    writer.setModePresetName (KiruMode::Drums, presetName (150));
    EXPECT_FALSE (list.getTile (0)->isHighlighted());

    scrolled.viewport->setViewPosition (0, gridRowTop (150));
    ASSERT_NE (list.getTile (150), nullptr);
    EXPECT_TRUE (list.getTile (150)->isHighlighted());
    EXPECT_FALSE (list.getTile (151)->isHighlighted());

    // Dropped and made again, the tile still shows it; the name that moves on clears it.
    scrolled.viewport->setViewPosition (0, 0);
    EXPECT_EQ (list.getTile (150), nullptr);
    writer.setModePresetName (KiruMode::Drums, presetName (1));
    EXPECT_TRUE (list.getTile (1)->isHighlighted());
    scrolled.viewport->setViewPosition (0, gridRowTop (150));
    EXPECT_FALSE (list.getTile (150)->isHighlighted());
}

// At a start the device names its preset before the library is listed: the presets listed after
// the name, and those of a rebuild, are highlighted by it as the earlier ones are.
TEST (LazyTiles, TheDevicesPresetNamedBeforeTheListingIsHighlightedWhenItIsListed)
{
    Trees trees;
    ScrolledList scrolled (trees, Kind::presets, 0);
    auto& list = dynamic_cast<PresetLibraryTileList&> (*scrolled.list);

    KiruDeviceProperties writer { KiruDeviceProperties::Ids::treeType };
    writer.attachExisting (trees.device);
    writer.setModePresetName (KiruMode::Drums, presetName (1));

    for (int i = 0; i < 3; ++i)
        trees.presetList ("Drums").appendChild (makePreset ("Drums", { presetName (i), "#even" }), nullptr);

    list.resized();
    ASSERT_NE (list.getTile (2), nullptr);
    EXPECT_FALSE (list.getTile (0)->isHighlighted());
    EXPECT_TRUE (list.getTile (1)->isHighlighted());
    EXPECT_FALSE (list.getTile (2)->isHighlighted());

    list.rebuild();
    list.resized();
    ASSERT_NE (list.getTile (1), nullptr);
    EXPECT_TRUE (list.getTile (1)->isHighlighted()) << "a rebuild keeps it";
}

TEST (LazyTiles, TheListOfTheShownPageNamesTheEntriesInViewFirstThenThoseAboutToComeIntoIt)
{
    Trees trees;
    ScrolledList scrolled (trees, Kind::presets, 200);
    auto& list = *scrolled.list;

    // What the device's names are read in the order of: the runtime tree's "shownLibraryItems".
    const auto expected = [&list]
    {
        const auto shown = list.getShownArea();
        juce::StringArray inView, nearView;

        for (int i = 0; i < list.getNumTiles(); ++i)
        {
            const auto cell = list.getCellBounds (i);
            const auto uuid = list.getEntry (i)[MediaEntry::Ids::uuid].toString();

            if (cell.intersects (shown))
                inView.add (uuid);
            else if (cell.intersects (shown.expanded (0, shown.getHeight() / 2)))
                nearView.add (uuid);
        }

        EXPECT_GT (inView.size(), 0);
        EXPECT_GT (nearView.size(), 0);
        inView.addArray (nearView);
        return inView.joinIntoString (",");
    };
    const auto told = [&trees] { return trees.device[DeviceNameReader::shownItemsId].toString(); };

    EXPECT_EQ (told(), expected()) << "at the top";
    EXPECT_TRUE (told().startsWith (list.getEntry (0)[MediaEntry::Ids::uuid].toString()));

    scrolled.viewport->setViewPosition (0, 150 * 205);
    const auto scrolledDown = expected();
    EXPECT_EQ (told(), scrolledDown) << "scrolled down";

    // A hidden page (another mode's) tells nothing.
    scrolled.viewport->setVisible (false);
    scrolled.viewport->setViewPosition (0, 0);
    EXPECT_EQ (told(), scrolledDown);
}

TEST (LazyTiles, ARebuildDuringAScrollMakesTheTilesOfTheNewCellsInView)
{
    const struct { const char* name; const char* filter; int cells; } cases[] = {
        { "every preset still passes", "p",     300 },
        { "half of them",              "#even", 150 },
        { "fewer than fill the view",  "p000",  10 },
        { "none",                      "zzz",   0 },
        { "all again",                 "",      300 },
    };

    Trees trees;
    ScrolledList scrolled (trees, Kind::presets, 300);
    auto& list = *scrolled.list;
    auto& viewport = *scrolled.viewport;

    for (const auto& c : cases)
    {
        // Scrolled part of the way, one step posted after another, the rebuild among them.
        int steps = 0;
        std::function<void()> next = [&]
        {
            viewport.setViewPosition (0, viewport.getViewPositionY() + gridCell.y);

            if (++steps == 3)
                list.setFilter (c.filter);

            if (steps < 6)
                juce::MessageManager::callAsync (next);
        };
        viewport.setViewPosition (0, gridRowTop (200));
        juce::MessageManager::callAsync (next);
        ASSERT_TRUE (test::pumpMessagesUntil ("the tiles' loading steps", [&] { return steps == 6; })) << c.name;

        EXPECT_EQ (list.getNumTiles(), c.cells) << c.name;
        EXPECT_EQ (list.getHeight(), (c.cells + gridColumns - 1) / gridColumns * gridCell.y) << c.name;
        EXPECT_LE (viewport.getViewPositionY(), juce::jmax (0, list.getHeight() - viewport.getMaximumVisibleHeight())) << c.name;

        if (c.cells > 0)
            scrolled.expectTilesMatchTheView (c.name);

        list.forEachTile ([&] (LibraryTileBase& tile)
        {
            EXPECT_TRUE (list.matchesFilter (tile.getTree())) << c.name << ": " << tile.getName();
            return true;
        });
    }
}

TEST (LazyTiles, TilesDroppedOrDeletedWithUpdatesPendingAreSkipped)
{
    // Under ASan: a refresh timer, a posted highlight or a posted song change reaching a tile or
    // list that went.
    const struct { const char* name; Kind kind; bool scrollAway, rebuild, deleteList; } cases[] = {
        { "preset tiles scrolled out of view", Kind::presets, true,  false, false },
        { "preset list deleted",               Kind::presets, false, false, true },
        { "preset list rebuilt, then deleted", Kind::presets, false, true,  true },
        { "song rows scrolled out of view",    Kind::songs,   true,  false, false },
        { "song list deleted",                 Kind::songs,   false, false, true },
    };

    for (const auto& c : cases)
    {
        Trees trees;
        auto current = trees.setCurrentSong (presetName (2));
        auto scrolled = std::make_unique<ScrolledList> (trees, c.kind, 100);
        auto& list = *scrolled->list;
        ASSERT_NE (list.getTile (2), nullptr) << c.name;

        // Changes of the entries in view: preset tiles start their refresh timers.
        for (int i = 0; i < 4; ++i)
            if (auto entry = list.getEntry (i); entry.isValid())
                entry.setProperty ("tagList", "#changed", nullptr);

        // Changes made on another thread reach the message thread as posted messages.
        std::thread writer ([&]
        {
            KiruDeviceProperties device { KiruDeviceProperties::Ids::treeType };
            device.attachExisting (trees.device);
            device.setModePresetName (KiruMode::Drums, presetName (1));
            current.setProperty ("tempo", 99, nullptr);
        });
        writer.join();

        if (c.scrollAway)
        {
            scrolled->viewport->setViewPosition (0, scrolled->list->getHeight() - viewHeight);
            EXPECT_EQ (list.getTile (2), nullptr) << c.name;
        }

        if (c.rebuild)
            list.setFilter ("p");

        if (c.deleteList)
            scrolled.reset();

        test::pumpMessages (1100);   // past the refresh timers' delay

        if (scrolled != nullptr)
        {
            scrolled->viewport->setViewPosition (0, 0);
            ASSERT_NE (scrolled->list->getTile (1), nullptr) << c.name;

            if (c.kind == Kind::presets)
            {
                EXPECT_TRUE (scrolled->list->getTile (1)->isHighlighted()) << c.name;
            }
        }
    }
}

TEST (LazyTiles, EntriesArrivingInAnyOrderWhileTheListShowsTakeTheirPlacesAndOnlyTheCellsInViewHoldTiles)
{
    // As a device listing enters: entries come in no order, in steps, above, in and below the view.
    Trees trees;
    ScrolledList scrolled (trees, Kind::presets, 0);
    auto& list = *scrolled.list;
    auto drums = trees.presetList ("Drums");
    constexpr int count = 400, step = 50;

    for (int i = 0; i < count; ++i)
    {
        drums.appendChild (makePreset ("Drums", { presetName ((i * 163) % count) }), nullptr);

        if ((i + 1) % step != 0)
            continue;

        test::pumpMessages (10);
        const auto label = std::to_string (i + 1) + " entries";
        ASSERT_EQ (list.getNumTiles(), i + 1) << label;
        EXPECT_EQ (list.getHeight(), (int) list.getContentHeight()) << label;
        scrolled.expectTilesMatchTheView (label);

        // Halfway, the view goes to the middle of what is there.
        if (i + 1 == count / 2)
            scrolled.viewport->setViewPosition (0, list.getHeight() / 2);
    }

    for (int i = 1; i < list.getNumTiles(); ++i)
        ASSERT_LT (list.getEntry (i - 1)["name"].toString(), list.getEntry (i)["name"].toString()) << "cell " << i;

    scrolled.viewport->setViewPosition (0, list.getHeight() - viewHeight);
    scrolled.expectTilesMatchTheView ("scrolled to the end");
}
