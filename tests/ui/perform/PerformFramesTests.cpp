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
    rate, here ticked by hand, each tick frames all three and nothing moves between ticks; the pad
    display and the badge repaint for the tree's changes on the tick too, once however many came.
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

    /** Counts a component's repaints: JUCE tells a component's cached image of each one. */
    class RepaintCount : public juce::CachedComponentImage
    {
    public:
        explicit RepaintCount (int& countTo) : count (countTo) {}

        void paint (juce::Graphics&) override                       {}
        bool invalidateAll() override                               { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override      { ++count; return true; }
        void releaseResources() override                            {}

    private:
        int& count;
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
        int drumRepaints = 0, badgeRepaints = 0;    // counted by the components, which go with the controller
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
    EXPECT_TRUE (page.getAnimator().isRunning()) << "the page's animator on the shared clock";
    EXPECT_TRUE (page.getVisualizer().getAnimator().isRunning()) << "the pad display's";
    EXPECT_EQ (page.getGestureParser().getNumGlides(), 1);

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
    for (int frame = 0; frame < 200 && (page.getAnimator().isRunning() || page.getGestureParser().getNumGlides() > 0); ++frame)
    {
        ticks.tick();
        runPosted();
    }

    EXPECT_FALSE (page.getAnimator().isRunning());
    EXPECT_EQ (page.getGestureParser().getNumGlides(), 0);
    EXPECT_TRUE (page.getVisualizer().getAnimator().isRunning());
    EXPECT_EQ (page.getSettingsRow().getY(), 56);
    EXPECT_FLOAT_EQ (whereThingsAre (page).tilt, 0.9f);

    page.getVisualizer().getAnimator().cancelAllAnimations (false, false);
    for (int frame = 0; frame < 3; ++frame)     // the cancel's last frame, then the repaints it asked for
    {
        ticks.tick();
        runPosted();
    }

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
    ASSERT_TRUE (controller.getAnimator().isRunning());
    ASSERT_TRUE (page.getAnimator().isRunning());

    for (int frame = 0; frame < 500 && ticks.isRunning(); ++frame)
    {
        ticks.tick();
        runPosted();
    }

    EXPECT_EQ (safePage.getComponent(), nullptr) << "the Home navigation deleted the page";
    EXPECT_EQ (sharedClock->getNumMembers(), 0);
    EXPECT_FALSE (ticks.isRunning());
}

TEST_F (PageFrames, TreeChangesBetweenFramesRepaintThePadDisplayAndTheBadgeOnceOnTheTick)
{
    auto& page = open();
    auto& drums = *page.getVisualizer().getVisualizer (KiruMode::Drums);
    auto& badge = page.getVisualizer().getPresetComponent();
    drums.setCachedComponentImage (new RepaintCount (drumRepaints));    // the components own them
    badge.setCachedComponentImage (new RepaintCount (badgeRepaints));
    const auto drumMode = page.getGestureParser().getMode (KiruMode::Drums);

    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE (frame);
        drumRepaints = badgeRepaints = 0;

        // Strikes and releases over several message-thread turns, as a MIDI stream brings them.
        for (int turn = 0; turn < 4; ++turn)
        {
            for (int pad = 0; pad < 8; ++pad)
                padOf (drumMode, pad).setVelocity ((turn + pad) % 2 == 0 ? 0.8f : 0.0f);

            runPosted();
        }

        EXPECT_EQ (drumRepaints, 0) << "nothing repaints between frames";
        EXPECT_EQ (badgeRepaints, 0);
        EXPECT_TRUE (static_cast<ModeVisualizer&> (drums).getFrameRepaint().isPending());
        EXPECT_TRUE (badge.getFrameRepaint().isPending());

        ASSERT_TRUE (ticks.tick());
        EXPECT_EQ (drumRepaints, 1);
        EXPECT_EQ (badgeRepaints, 1);
        EXPECT_FALSE (badge.getFrameRepaint().isPending());
    }

    ticks.tick();
    EXPECT_EQ (drumRepaints, 1) << "no repaint on a tick with nothing new";
    EXPECT_FALSE (ticks.isRunning());
}
