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

        /** The factory songs with their covers and one song of the user's, the device playing
            one of the factory songs. */
        void fillSongs()
        {
            trees.setCurrentSong ("Night Drive");
            trees.songLibrary().appendChild (makeSong ({ "Morning Light", "#chill" }), nullptr);
            for (const auto& song : factoryEntries ("Songs", "*.veltsong"))
                trees.songLibrary().appendChild (song, nullptr);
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
    // The factory kits with their covers and one kit of the user's: the first two also on the
    // device, every other one with its local file listed, the second loaded on the device.
    trees.connect ("123456789");
    auto kits = factoryEntries ("Presets/Drum", "*.veltpreset");
    ASSERT_GE (kits.size(), 4u);
    kits.insert (kits.begin() + 2, makePreset ("Drums", { "My Kit", "#mine" }));

    for (size_t i = 0; i < kits.size(); ++i)
    {
        auto entry = juce::ValueTree ("Entry").setProperty ("uuid", kits[i]["uuid"], nullptr);

        if (i % 2 == 0)
            entry.appendChild (juce::ValueTree ("Location").setProperty ("url", kits[i]["url"], nullptr), nullptr);

        if (i < 2)
            entry.appendChild (juce::ValueTree ("Location").setProperty ("url", "kiru://123456789/Presets/Drum/x.veltpreset", nullptr), nullptr);

        trees.presetLocations().appendChild (entry, nullptr);
        trees.presetList ("Drums").appendChild (kits[i], nullptr);
    }

    trees.setLoadedPreset ("Drums", kits[1]["name"].toString());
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
