#include "StartTestKit.h"

#include "support/GoldenImages.h"
#include "ui/framework/ProgressDialogContent.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/perform/PerformView.h"
#include "ui/perform/SampleView.h"
#include "ui/perform/StartViews.h"

/**
    Pictures of the start view and the first-run steps at the smallest phone size (375 x 667) and
    the main window's opening size (975 x 665), compared with the goldens in tests/golden/ui
    (support/GoldenImages.h, whose tolerance they share). Every clock is manual, so each picture
    shows a fixed frame. PRESETS and SAMPLE are the program's own pages (the sample page with no
    audio device open: its meter stays still).
*/
namespace
{
    using namespace starttest;

    struct Size { int width, height; const char* suffix; };
    const Size sizes[] = { { 375, 667, "375x667" }, { 975, 665, "975x665" } };

    class StartShot : public StartViewTest,
                      public testing::WithParamInterface<Size>
    {
    protected:
        StartShot()
        {
            trees.mirror.setSongName ("Night Drive");
            trees.mirror.setModePresetName (KiruMode::Bass, "Deep Sub");
            trees.mirror.setActiveMode (KiruMode::Bass, false);
            trees.app.setCommType (CommType::serialCommType);
            trees.setConnected (true);

            controller.setSize (GetParam().width, GetParam().height);
            registerStartViews (controller, firmwareUpdates, ViewController::factoryFor<PresetLibraryView>(), makeSampleView);
        }

        SliderView& openStartView()
        {
            openHome (ViewNames::slider);
            auto* view = topSliderView();
            view->getAnimator().useManualClock();
            view->getSyncTimeout().useManualSource();
            view->getStatusBar().getTimeout().useManualSource();

            if (auto* play = dynamic_cast<PerformView*> (view->getPage (SliderView::playPage)))
            {
                play->getAnimator().useManualClock();
                play->getVisualizer().getAnimator().useManualClock();
                play->getVisualizer().getPresetComponent().getIdleTicker().useManualSource();
            }

            performtest::runPosted();
            return *view;
        }

        /** The first component of this type under `parent`, depth first; null for none. */
        template <typename Type>
        static Type* findChild (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* found = dynamic_cast<Type*> (child))
                    return found;
                if (auto* found = findChild<Type> (*child))
                    return found;
            }
            return nullptr;
        }

        void match (const juce::String& scene)
        {
            test::checkAgainstGolden ("ui", scene + "_" + GetParam().suffix, controller, juce::File (SOLVANE_SNAPSHOT_DIR),
                                      { GetParam().width, GetParam().height });
        }
    };
}

TEST_P (StartShot, EachPageWithTheStatusBarScanning)
{
    struct Scene { const char* name; int page; const char* folder; };
    const Scene scenes[] = {
        { "start_play_scanning",    SliderView::playPage,    "/Presets/Bass" },
        { "start_presets_scanning", SliderView::presetsPage, "/Songs" },
        { "start_sample_scanning",  SliderView::samplePage,  "/SamplePools/User/Brass Hits" },
    };

    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        auto& view = openStartView();
        view.getPageBar().getButton (scene.page)->triggerClick();     // as a user chooses it: its label on
        performtest::runPosted();
        view.getAnimator().useManualClock().tickUntilIdle();
        view.getStatusBar().showScanning (scene.folder);
        performtest::runPosted();
        match (scene.name);
    }
}

TEST_P (StartShot, TheSynchronisingMessage)
{
    openStartView();
    trees.mirror.setFileListDirectoryPath ("/Presets/Drum");
    trees.mirror.setFileListDirectoryData ("listing");
    settle();

    // The spinner's own clock stopped at its first step, before any message runs.
    auto* content = findChild<ProgressDialogContent> (controller);
    ASSERT_NE (content, nullptr);
    content->useManualTicks();
    content->getWaitingAnimation().useManualTicks();

    performtest::runPosted();
    match ("start_synchronizing");
}

TEST_P (StartShot, TheFirstRunSteps)
{
    const std::pair<const char*, const char*> steps[] = {
        { ViewNames::powerOn, "step_power_on" },
        { ViewNames::connectDevice, "step_connect" },
        { ViewNames::firmwareUpdate, "step_update" },
    };

    for (const auto& [name, scene] : steps)
    {
        SCOPED_TRACE (scene);
        openHome (name);
        performtest::runPosted();
        match (scene);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, StartShot, testing::ValuesIn (sizes),
                          [] (const testing::TestParamInfo<Size>& size) { return std::string (size.param.suffix); });
