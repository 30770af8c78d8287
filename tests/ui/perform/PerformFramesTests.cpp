#include "PerformTestKit.h"

#include "content/GestureMap.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/animation/FrameClock.h"
#include "ui/perform/PerformView.h"

/**
    The perform page's animations step together: the settings-row slide (the page's animator), the
    badge's breath (the pad display's) and the parser's glides are three animators, and a window
    paints once for every separate tick that moves something. On the shared frame clock of their
    rate, here ticked by hand, each tick frames all three and nothing moves between ticks.
*/
namespace
{
    using namespace performtest;

    class Placeholder : public SolvaneView
    {
    public:
        using SolvaneView::SolvaneView;
        bool canGoBack() const override     { return true; }
    };

    class PageFrames : public testing::Test
    {
    protected:
        PageFrames()
        {
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            controller.registerView (ViewNames::play, ViewController::factoryFor<PerformView>());
            controller.registerView (ViewNames::hardwareSettings, ViewController::factoryFor<Placeholder>());
        }

        PerformView& open()
        {
            controller.navigateHome (ViewNames::play);
            runPosted();
            trees.app.setCommType (CommType::serialCommType);
            trees.setConnected (true);
            trees.mirror.setActiveMode (KiruMode::Lead, false);
            runPosted();
            auto* page = dynamic_cast<PerformView*> (controller.getCurrentView());
            EXPECT_NE (page, nullptr);
            return *page;
        }

        /** The slide, a breath and a glide of the lead's tilt, each on its own animator. */
        static void startThreeAnimations (PerformView& page)
        {
            // What a click on the caret does.
            page.getShowSettingsRowButton().setToggleState (true, juce::dontSendNotification);
            page.animateSettingsRow (true);

            auto& badge = page.getVisualizer().getPresetComponent();
            badge.randomSource = [] { return 0.5f; };
            badge.startPulse();

            auto& parser = page.getGestureParser();
            const auto lead = parser.getMode (KiruMode::Lead);
            parser.animateProperty (MidiGestureParser::glideKey (KiruMode::Lead, Gesture::GestureMap::Type::tilt), lead,
                                    Gesture::Mode::Ids::tilt, 0.9f, MidiGestureParser::rateForType (Gesture::GestureMap::Type::tilt));
        }

        struct Moving
        {
            int rowY;
            float pulse;
            float tilt;
        };

        static Moving whereThingsAre (PerformView& page)
        {
            return { page.getSettingsRow().getY(),
                     page.getVisualizer().getPresetComponent().getPulseAlpha(),
                     Gesture::Mode (page.getGestureParser().getMode (KiruMode::Lead)).getTilt() };
        }

        Trees trees;
        ViewController controller;
        ManualFrameDriver& transitionClock = controller.getAnimator().useManualClock();
        // Held for the test: the page's animators find this clock when they start.
        std::shared_ptr<FrameClock> sharedClock = FrameClock::getShared (30);
        ManualTickSource& ticks = sharedClock->useManualTicks();
    };
}

TEST_F (PageFrames, TheSlideTheBreathAndTheGlidesMoveOnTheSameTicks)
{
    auto& page = open();
    startThreeAnimations (page);
    EXPECT_EQ (sharedClock->getNumMembers(), 3) << "page, pad display and parser on one clock";

    ASSERT_TRUE (ticks.tick());     // the first frame delivers the start values
    runPosted();

    for (int frame = 2; frame <= 6; ++frame)
    {
        const auto before = whereThingsAre (page);
        runPosted();
        const auto between = whereThingsAre (page);
        EXPECT_EQ (between.rowY, before.rowY) << "frame " << frame;
        EXPECT_EQ (between.pulse, before.pulse) << "frame " << frame;
        EXPECT_EQ (between.tilt, before.tilt) << "frame " << frame;

        ASSERT_TRUE (ticks.tick());
        const auto after = whereThingsAre (page);
        EXPECT_NE (after.rowY, before.rowY) << "the slide moved on frame " << frame;
        EXPECT_NE (after.pulse, before.pulse) << "the breath moved on frame " << frame;
        EXPECT_NE (after.tilt, before.tilt) << "the glide moved on frame " << frame;
        runPosted();
    }

    // The slide and the glide end; the breath goes on, cycle after cycle, until it is stopped.
    for (int frame = 0; frame < 200 && sharedClock->getNumMembers() > 1; ++frame)
        ticks.tick();

    EXPECT_EQ (sharedClock->getNumMembers(), 1);
    EXPECT_EQ (page.getSettingsRow().getY(), 56);
    EXPECT_FLOAT_EQ (whereThingsAre (page).tilt, 0.9f);

    page.getVisualizer().getAnimator().cancelAllAnimations (false, false);
    ticks.tick();
    EXPECT_EQ (sharedClock->getNumMembers(), 0);
    EXPECT_FALSE (ticks.isRunning()) << "the clock stops with nobody on it";
}

TEST_F (PageFrames, ATransitionThatDeletesThePageInATickSkipsThePagesAnimators)
{
    auto& page = open();
    juce::Component::SafePointer<PerformView> safePage (&page);

    // The transition joins the clock first, so its completion deletes the page before the page's
    // own animators' turns in the same tick.
    controller.getAnimator().setFrameDriver (std::make_unique<TimerFrameDriver>());
    SolvaneViewProperties away (ViewNames::hardwareSettings, (int) SolvaneViewProperties::easeLeft);
    away.setHome (true);
    controller.navigateTo (away.getTree());
    startThreeAnimations (page);
    ASSERT_EQ (sharedClock->getNumMembers(), 4);

    for (int frame = 0; frame < 500 && ticks.isRunning(); ++frame)
        ticks.tick();

    EXPECT_EQ (safePage.getComponent(), nullptr) << "the Home navigation deleted the page";
    EXPECT_EQ (sharedClock->getNumMembers(), 0);
    EXPECT_FALSE (ticks.isRunning());
}
