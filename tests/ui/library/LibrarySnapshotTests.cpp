#include "LibraryTestKit.h"

#include "support/GoldenImages.h"
#include "support/TestHelpers.h"
#include "ui/library/LibraryViews.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/library/SongLibraryView.h"

/** Pictures of the library pages at 375 x 667, compared with the goldens in tests/golden/ui/library. */
namespace
{
    using namespace libtest;

    class LibrarySnapshots : public testing::Test
    {
    protected:
        LibrarySnapshots()
        {
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            registerLibraryViews (controller);
        }

        SolvaneView& open (const juce::String& name)
        {
            controller.navigateHome (name);
            auto* view = controller.getCurrentView();
            EXPECT_NE (view, nullptr);
            return *view;
        }

        void check (const juce::String& name)
        {
            test::checkAgainstGolden ("ui/library", name, controller, juce::File (SOLVANE_SNAPSHOT_DIR));
        }

        void fillSongs()
        {
            trees.setCurrentSong ("Night Drive");
            for (const auto& fields : { EntryFields { "Morning Light", "#chill" }, EntryFields { "Night Drive", "#drive" },
                                        EntryFields { "Factory Groove", "#groove", true } })
                trees.songLibrary().appendChild (makeSong (fields), nullptr);
        }

        Trees trees;
        ViewController controller;
    };
}

TEST_F (LibrarySnapshots, SongsWithAHighlightedRowAndThePills)
{
    fillSongs();
    open ("SONGS");
    check ("songs");
}

TEST_F (LibrarySnapshots, SongsSearching)
{
    fillSongs();
    auto* page = dynamic_cast<SongLibraryView*> (&open ("SONGS"));
    ASSERT_NE (page, nullptr);
    click (page->getSearchButton());
    page->getSearchEditor().setText ("dr", true);
    check ("songs_search");
}

TEST_F (LibrarySnapshots, PresetsWithSwatchesMarksAndAHighlight)
{
    test::ScopedTestFolder folder;
    trees.connect ("123456789");
    const char* names[] = { "Deep Kit", "Dry Snare", "Old Drums", "Room Kit" };

    for (int i = 0; i < 4; ++i)
    {
        auto preset = makePreset ("Drums", { names[i], "", i == 2 });
        auto entry = juce::ValueTree ("Entry").setProperty ("uuid", preset["uuid"], nullptr);

        if (i % 2 == 0)
        {
            const auto file = folder / (juce::String (names[i]) + ".veltpreset");
            file.replaceWithText ("<PresetEntry/>");
            entry.appendChild (juce::ValueTree ("Location").setProperty ("url", juce::URL (file).toString (false), nullptr), nullptr);
        }

        if (i < 2)
            entry.appendChild (juce::ValueTree ("Location").setProperty ("url", "kiru://123456789/Presets/Drum/x.veltpreset", nullptr), nullptr);

        trees.presetLocations().appendChild (entry, nullptr);
        trees.presetList ("Drums").appendChild (preset, nullptr);
    }

    trees.setLoadedPreset ("Drums", "Dry Snare");
    auto* page = dynamic_cast<PresetLibraryView*> (&open ("PRESETS"));
    ASSERT_NE (page, nullptr);
    page->getTileList()->setFilter ({});
    check ("presets");
}

TEST_F (LibrarySnapshots, Explore)
{
    open ("EXPLORE");
    check ("explore");
}

TEST_F (LibrarySnapshots, DeviceSongs)
{
    open ("Device Songs");
    check ("device_songs");
}
