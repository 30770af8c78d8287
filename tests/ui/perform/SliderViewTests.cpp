/*
 * Runs the start view through page choices, presses and directory listings, and checks where its
 * pages, page bar and dialogs end up. Time moves only when a test ticks a manual clock: one drives
 * the slide frames, the other the time-out that closes the synchronising message. A page choice is
 * a posted click, so the messages must be run before the slide exists and can be ticked. Tests
 * that open the view again have to fetch the new view and its clock, because the fixture's
 * pointers belong to the first one.
 */
#include "StartTestKit.h"

#include "ui/framework/ViewNames.h"
#include "ui/perform/PerformView.h"

/** The start view: its layout, the slides between pages, the synchronising message and the
    firmware check it starts, on the controller's and the view's manual clocks. */
namespace
{
    using namespace starttest;

    // A missing component gives an empty rectangle, so a comparison fails with a readable message
    // instead of a crash.
    juce::Rectangle<int> boundsOf (const juce::Component* component)
    {
        return component != nullptr ? component->getBounds() : juce::Rectangle<int>();
    }

    class StartView : public StartViewTest
    {
    protected:
        StartView()
        {
            // The view has to be open before it can be looked up, and both clocks are replaced
            // before any test starts a slide or a time-out.
            openHome (ViewNames::slider);
            view = topSliderView();
            slideClock = &view->getAnimator().useManualClock();
            syncClock = &view->getSyncTimeout().useManualSource();
        }

        /** The page x positions now. */
        std::vector<int> pageXs() const
        {
            // Pages lie side by side, so with PLAY shown at a width of 375 this gives -375, 0 and
            // 375.
            std::vector<int> xs;

            for (int i = 0; i < view->getNumPages(); ++i)
                xs.push_back (view->getPage (i)->getX());

            return xs;
        }

        std::vector<bool> pageVisibility() const
        {
            std::vector<bool> visible;

            for (int i = 0; i < view->getNumPages(); ++i)
                visible.push_back (view->getPage (i)->isVisible());

            return visible;
        }

        // triggerClick posts its click instead of making it at once, so the page changes when the
        // posted messages run. No frame has been ticked on return: the slide is waiting at its
        // start.
        void choose (int page)
        {
            view->getPageBar().getButton (page)->triggerClick();
            performtest::runPosted();
        }

        // Ticks the clock of the view that the constructor opened, so it cannot finish a slide in
        // a view opened later.
        int settleSlide()
        {
            return slideClock->tickUntilIdle();
        }

        // Writes the path first and the entries second. The path is part of the entries, so
        // listings of two directories differ.
        void listing (const juce::String& path)
        {
            trees.mirror.setFileListDirectoryPath (path);
            trees.mirror.setFileListDirectoryData ("entries of " + path);
        }

        // These three belong to the view opened by the constructor. A test that calls openHome
        // again must set view anew and take the clocks from that view, as nothing here refreshes
        // them.
        SliderView* view = nullptr;
        ManualFrameDriver* slideClock = nullptr;
        ManualTickSource* syncClock = nullptr;
    };
}

// Nothing is ticked, so this is the state straight after opening: PLAY is in place without a
// slide.
TEST_F (StartView, StartsOnThePlayPageWithItsLabelOn)
{
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->getNumPages(), 3);
    EXPECT_EQ (view->getCurrentPage(), SliderView::playPage);
    EXPECT_EQ (pageVisibility(), (std::vector<bool> { false, true, false }));
    EXPECT_NE (dynamic_cast<PerformView*> (view->getPage (SliderView::playPage)), nullptr);

    for (int i = 0; i < 3; ++i)
    {
        auto* button = view->getPageBar().getButton (i);
        EXPECT_EQ (button->getButtonText(), juce::StringArray ({ "PRESETS", "PLAY", "SAMPLE" })[i]);
        EXPECT_EQ (button->getToggleState(), i == 1) << i;
    }

    // Each page has to be a SolvaneView itself, since the result of the cast is used directly.
    const auto descriptorName = [this] (int page)
        { return dynamic_cast<SolvaneView*> (view->getPage (page))->getViewProperties().getViewName(); };
    EXPECT_EQ (descriptorName (0), "PRESETS");
    EXPECT_EQ (descriptorName (1), "PLAY");
    EXPECT_EQ (descriptorName (2), "SAMPLE");
}

// The numbers fit a strip of 28 at the bottom with the status bar 1 below its top, and 55 above it
// for the page bar: 46 plus a gap of 9. At 667 that makes 667 - 28 = 639, status at 640, bar and
// page end at 639 - 55 = 584. At 60 the strip leaves 32, so the bar gets 32 - 9 = 23 and the pages
// nothing.
TEST_F (StartView, LayoutAtEachSize)
{
    struct Case { int w, h; juce::Rectangle<int> status, bar; int pageHeight; };
    const Case cases[] = {
        { 375, 667, { 0, 640, 375, 18 }, { 38, 584, 300, 46 }, 584 },    // 187.5 - 150, half to even
        { 975, 665, { 0, 638, 975, 18 }, { 338, 582, 300, 46 }, 582 },
        { 1024, 1366, { 0, 1339, 1024, 18 }, { 362, 1283, 300, 46 }, 1283 },
        { 375, 83, { 0, 56, 375, 18 }, { 38, 0, 300, 46 }, 0 },         // no room left for the pages
        { 375, 60, { 0, 33, 375, 18 }, { 38, 0, 300, 23 }, 0 },         // the bar gets what is left
        { 375, 20, { 0, 1, 375, 18 }, { 38, 0, 300, 0 }, 0 },           // the strip shrinks to the view
    };

    for (const auto& c : cases)
    {
        view->setSize (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        EXPECT_EQ (view->getStatusBar().getBounds(), c.status);
        EXPECT_EQ (view->getPageBar().getBounds(), c.bar);

        // PLAY is the current page, so page i lies (i - 1) widths from the left: at 1024 the pages
        // start at -1024, 0 and 1024. The hidden pages are laid out as well, ready to slide in.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (boundsOf (view->getPage (i)), juce::Rectangle<int> ((i - 1) * c.w, 0, c.w, c.pageHeight)) << i;
    }
}

// The chosen page's name is centred in the view where the whole bar then stays inside it with a
// margin of 15; at 375 the bar stops at that margin instead, so that no name is cut off.
TEST_F (StartView, ThePageBarStaysInsideTheViewOnEveryPage)
{
    // A name's centre lies 50, 150 or 250 into the bar of 300. At 975, SAMPLE wants 487.5 - 250 =
    // 237.5, rounded to 238. At 375, PRESETS would want 137.5 but stops at 375 - 15 - 300 = 60,
    // and SAMPLE stops at 15. At 330 both limits meet at 15, so the bar cannot move.
    struct Case { int width; int barX[3]; };
    const Case cases[] = { { 375, { 60, 38, 15 } }, { 975, { 438, 338, 238 } }, { 1024, { 462, 362, 262 } }, { 330, { 15, 15, 15 } } };

    for (const auto& c : cases)
        for (int page = 0; page < 3; ++page)
        {
            SCOPED_TRACE (juce::String (c.width) + " page " + juce::String (page));
            // A new view for each page, so that every slide starts from PLAY and not from where
            // the previous round stopped.
            openHome (ViewNames::slider);
            view = topSliderView();
            view->setSize (c.width, 667);
            // Taken before the choice, so that the slide runs on this clock from its first frame.
            auto& frames = view->getAnimator().useManualClock();
            choose (page);
            frames.tickUntilIdle();

            EXPECT_EQ (view->getPageBar().getX(), c.barX[page]);
            EXPECT_GE (view->getPageBar().getX(), 0);
            EXPECT_LE (view->getPageBar().getRight(), c.width);
            // Called directly, because setting the same size again would not make JUCE run a
            // layout.
            view->resized();
            EXPECT_EQ (view->getPageBar().getX(), c.barX[page]) << "a layout keeps it where the slide left it";
        }
}

// Each button gets width / 3 in whole numbers and no button takes the rest: 301 gives three times
// 100 with 1 left over, and 2 gives three times 0.
TEST_F (StartView, PageBarButtonsShareTheBarWidth)
{
    struct Case { int width; int widths[3]; };
    const Case cases[] = { { 300, { 100, 100, 100 } }, { 301, { 100, 100, 100 } }, { 2, { 0, 0, 0 } }, { 4, { 1, 1, 1 } } };

    for (const auto& c : cases)
    {
        view->getPageBar().setSize (c.width, 46);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (view->getPageBar().getButton (i)->getWidth(), c.widths[i]) << c.width << " button " << i;
    }
}

TEST_F (StartView, EachSlideEndsWithOnlyItsPageShown)
{
    struct Case
    {
        const char* name;
        std::vector<int> choices;
        std::vector<int> endXs;
        int barX;
        int shown;
    };

    // Page i ends at (i - chosen) x 375: with SAMPLE chosen, page 0 lies at (0 - 2) x 375 = -750.
    // In the cases with two choices the second slide starts from a settled page other than PLAY.
    const Case cases[] = {
        { "to PRESETS",                 { 0 },    { 0, 375, 750 },     60,  0 },
        { "to SAMPLE",                  { 2 },    { -750, -375, 0 },   15,  2 },
        { "PRESETS, then SAMPLE",       { 0, 2 }, { -750, -375, 0 },   15,  2 },
        { "SAMPLE, then PLAY",          { 2, 1 }, { -375, 0, 375 },    38,  1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openHome (ViewNames::slider);
        view = topSliderView();
        auto& frames = view->getAnimator().useManualClock();

        for (auto page : c.choices)
        {
            choose (page);
            EXPECT_EQ (view->getCurrentPage(), page) << "the page changes before the first frame";
            // More than 2 shows that the slide took several ticks and did not jump to its end.
            EXPECT_GT (frames.tickUntilIdle(), 2);
        }

        EXPECT_EQ (pageXs(), c.endXs);
        EXPECT_EQ (view->getPageBar().getX(), c.barX);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (view->getPage (i)->isVisible(), i == c.shown) << i;
    }
}

// On the way from PRESETS to SAMPLE the place of PLAY crosses the view. It has to stay hidden
// throughout, while the two outer pages keep their distance of 2 x 375 = 750 in each frame.
TEST_F (StartView, ASlideAcrossTheMiddlePageLeavesItHidden)
{
    choose (SliderView::presetsPage);
    // The first slide must be over, so that the frames watched below belong to the second one
    // alone.
    settleSlide();
    choose (SliderView::samplePage);

    int frames = 0;

    // tick() returns false when the slide is over, so the body sees the frames during the slide
    // and the end positions are checked after the loop.
    while (slideClock->tick())
    {
        ++frames;
        EXPECT_FALSE (view->getPage (SliderView::playPage)->isVisible()) << "frame " << frames;
        EXPECT_EQ (view->getPage (2)->getX() - view->getPage (0)->getX(), 750) << "frame " << frames;
    }

    EXPECT_EQ (pageXs(), (std::vector<int> { -750, -375, 0 }));
}

TEST_F (StartView, ChoosingTheShownPageStartsNoSlide)
{
    // The button is already on and its page already shown. No slide may start, so the positions
    // are read without a tick.
    choose (SliderView::playPage);

    EXPECT_FALSE (view->getAnimator().isRunning());
    EXPECT_EQ (pageXs(), (std::vector<int> { -375, 0, 375 }));
    EXPECT_TRUE (view->getPageBar().getButton (SliderView::playPage)->getToggleState());
}

// The second choice first puts the pages where the first slide would have ended, so the new slide
// starts from whole page positions and not from a place in between. The case with 0 frames makes
// the second choice before the first slide has moved at all.
TEST_F (StartView, ASlideStartedDuringAnotherFinishesThatOneFirst)
{
    struct Case { const char* name; int first, framesOfFirst, second; std::vector<int> endXs; int barX; };
    const Case cases[] = {
        { "PRESETS, then SAMPLE after 2 frames", 0, 2, 2, { -750, -375, 0 }, 15 },
        { "PRESETS, then back to PLAY at once",  0, 0, 1, { -375, 0, 375 }, 38 },
        { "SAMPLE, then PRESETS after 5 frames", 2, 5, 0, { 0, 375, 750 }, 60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openHome (ViewNames::slider);
        view = topSliderView();
        auto& frames = view->getAnimator().useManualClock();

        choose (c.first);

        // Ticks a few frames only: running the clock until idle would end the slide that the
        // second choice is meant to interrupt.
        for (int i = 0; i < c.framesOfFirst; ++i)
            frames.tick();

        choose (c.second);

        // Every frame of the second slide keeps the pages a view's width apart.
        while (frames.tick())
        {
            EXPECT_EQ (view->getPage (1)->getX() - view->getPage (0)->getX(), 375);
            EXPECT_EQ (view->getPage (2)->getX() - view->getPage (1)->getX(), 375);
        }

        EXPECT_EQ (pageXs(), c.endXs);
        EXPECT_EQ (view->getPageBar().getX(), c.barX);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (view->getPage (i)->isVisible(), i == c.second) << i;
    }
}

// The user chooses PLAY and at once presses where a part button is: the press, during the slide's
// slow start or after it, reaches that button (as the window would hand it on: to what lies
// under the pointer), and the part changes.
TEST_F (StartView, APressOnTheWayToPlayReachesThePlayPage)
{
    // -1 means that the slide runs to its end before the press. The case for 0.2 s counts 6
    // frames, which is 30 frames a second.
    struct Case { const char* name; int framesBeforePress; };
    const Case cases[] = {
        { "on the slide's first frame",        1 },
        { "0.2 s into the slide",              6 },
        { "after the slide",                  -1 },
    };

    trees.setConnected (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case before ended on Chords; without going back to Bass the check for a part change
        // would pass with no press at all.
        trees.mirror.setActiveMode (KiruMode::Bass, false);
        openHome (ViewNames::slider);
        view = topSliderView();
        auto& frames = view->getAnimator().useManualClock();
        // Goes to PRESETS and settles there, so that the slide to PLAY is the one under way when
        // the press comes.
        choose (SliderView::presetsPage);
        frames.tickUntilIdle();

        choose (SliderView::playPage);

        if (c.framesBeforePress < 0)
            frames.tickUntilIdle();
        else
            for (int i = 0; i < c.framesBeforePress; ++i)
                frames.tick();

        auto* play = dynamic_cast<PerformView*> (view->getPage (SliderView::playPage));
        ASSERT_NE (play, nullptr);
        // The button is measured where it lies now, and the page's present x is then taken off.
        // With PLAY still at 300, a button centre found at 340 gives an aim of 40.
        auto& chords = play->getPartButton (KiruMode::Chords).button;
        // Where the button lies once PLAY fills the view: where the user aims.
        const auto aim = view->getLocalArea (&chords, chords.getLocalBounds()).getCentre() - juce::Point<int> (play->getX(), 0);
        // During the slide this need not be the button itself, so the press goes to whatever the
        // view finds at that point and must still end up changing the part.
        auto* under = view->getComponentAt (aim);
        ASSERT_NE (under, nullptr);
        performtest::mouseDown (*under, under->getLocalPoint (view, aim));
        performtest::mouseUp (*under, under->getLocalPoint (view, aim));
        // Runs what the press has posted before the results are read.
        performtest::runPosted();

        EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Chords);
        // No frame is ticked after the press, so in the two cases during the slide the press
        // itself has to bring PLAY to its final place.
        EXPECT_EQ (play->getX(), 0) << "the slide is over";
        EXPECT_FALSE (view->isSliding());
        EXPECT_FALSE (view->getSlidePressCatcher().isVisible()) << "nothing left over the pages";
    }
}

// Unlike choose(), nothing here runs posted messages, so the slide has to start within the call
// itself. The page bar must follow too, although no button was clicked.
TEST_F (StartView, ShowPresetsPageTurnsOnItsButtonAndSlides)
{
    view->showPresetsPage();
    settleSlide();

    EXPECT_EQ (view->getCurrentPage(), SliderView::presetsPage);
    EXPECT_TRUE (view->getPageBar().getButton (0)->getToggleState());
    EXPECT_FALSE (view->getPageBar().getButton (1)->getToggleState());
    EXPECT_EQ (pageXs(), (std::vector<int> { 0, 375, 750 }));
}

TEST_F (StartView, TheSynchronisingMessageOpensOnceAndClosesAfterTheLastListing)
{
    struct Case { const char* name; CommType link; int timeoutMs; const char* text; };
    const Case cases[] = {
        { "serial",    CommType::serialCommType,    3000,  "Synchronizing with your Kiru 2 - this can take about a minute." },
        { "MIDI",      CommType::midiCommType,      15000, "Synchronizing with your Kiru 2 - this can take about five minutes." },
        { "simulator", CommType::simulatorCommType, 3000,  "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the view opens, so that the kind of link is in place when the first listing
        // arrives; it decides the time-out and the text.
        trees.app.setCommType (c.link);
        openHome (ViewNames::slider);
        view = topSliderView();
        auto& timeout = view->getSyncTimeout().useManualSource();

        // Ten listings in a row stand for one long synchronisation. Each must leave the time-out
        // running, and the stack below may still hold just one dialog.
        for (int i = 0; i < 10; ++i)
        {
            listing ("/Presets/Drum");
            settle();
            EXPECT_EQ (timeout.getIntervalMs(), c.timeoutMs);
            EXPECT_TRUE (timeout.isRunning());
        }

        EXPECT_EQ (stackNames().joinIntoString (", "), juce::String (ViewNames::slider) + ", " + ViewNames::progressDialog);
        EXPECT_EQ (trees.mirror.getProgressMessage(), c.text);
        EXPECT_TRUE (view->isSyncMessageShown());

        // Stands for the time-out passing after the last listing, with no real waiting.
        ASSERT_TRUE (timeout.tick());
        settle();

        EXPECT_EQ (stackNames().joinIntoString (", "), ViewNames::slider);
        EXPECT_FALSE (view->isSyncMessageShown());
        // The time-out fires once and stops, until another listing starts it.
        EXPECT_FALSE (timeout.isRunning());
        EXPECT_EQ (trees.mirror.getProgressMessage(), "");
    }
}

TEST_F (StartView, ClosingTheSynchronisingMessageRerunsTheFirmwareCheck)
{
    struct Case { bool infoDownloaded; };

    for (const auto c : { Case { true }, Case { false } })
    {
        trees.firmware.setUpdateInfoDownloaded (c.infoDownloaded);
        // Cleared after the flag is set, so that the pulse from setting it and those of the round
        // before are not counted.
        trees.infoPulses = 0;
        trees.pulsedValues.clear();

        listing ("/Songs");
        settle();
        EXPECT_EQ (trees.infoPulses, 0) << "no check while the message opens";

        syncClock->tick();
        settle();

        EXPECT_EQ (trees.infoPulses, 1);
        // Closing the message sends the held value again without changing it: false is heard as
        // false, so the check cannot turn the flag on here.
        EXPECT_EQ (trees.pulsedValues, std::vector<bool> { c.infoDownloaded }) << "the value it holds, heard again";
    }

    // The message is already closed. The count was cleared at the start of the last round, so 1 is
    // that round's own check.
    syncClock->tick();
    EXPECT_EQ (trees.infoPulses, 1) << "a time-out without the message checks nothing";
}

// Another view is opened above the dialog before the time-out. Closing whatever is on top would
// then remove the wrong view, so the stack stays as it is and only the view's own note of the
// message is dropped.
TEST_F (StartView, TheSynchronisingTimeOutClosesOnlyTheProgressDialogOnTop)
{
    listing ("/Songs");
    settle();
    controller.navigateTo (SolvaneViewProperties (ViewNames::connectDevice, SolvaneViewProperties::easeLeft).getTree());
    settle();

    syncClock->tick();
    settle();

    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::slider, ViewNames::progressDialog, ViewNames::connectDevice }).joinIntoString (", "));
    EXPECT_FALSE (view->isSyncMessageShown());
}

// Uses the base fixture, because the constructor of StartView would open a start view of its own
// before the count begins.
TEST_F (StartViewTest, TheFirmwareCheckRunsOncePerProcessFromAShowingStartView)
{
    openHome (ViewNames::slider);
    EXPECT_EQ (trees.infoPulses, 0) << "a start view not on screen leaves the check for a later one";

    showOnScreen();
    // Set to true before the view opens, so the check writes a value that is already there and
    // still has to be heard.
    trees.firmware.setUpdateInfoDownloaded (true);
    openHome (ViewNames::slider);
    EXPECT_EQ (trees.infoPulses, 1) << "heard though the value was already true";
    EXPECT_EQ (trees.pulsedValues, std::vector<bool> { true });

    // Leaves for another view and comes back while still on screen, so that nothing but the
    // earlier check can hold back a second one.
    openHome (ViewNames::powerOn);
    openHome (ViewNames::slider);
    EXPECT_EQ (trees.infoPulses, 1) << "a second start view in the same run checks nothing";
}

// Starts from false, so a true flag afterwards must come from the check. This first check sets the
// flag, unlike the one after the synchronising message, which repeats the value it finds.
TEST_F (StartViewTest, TheFirmwareCheckSetsTheInfoFlagTrue)
{
    showOnScreen();
    trees.firmware.setUpdateInfoDownloaded (false);
    openHome (ViewNames::slider);

    EXPECT_EQ (trees.pulsedValues, std::vector<bool> { true });
    EXPECT_TRUE (trees.firmware.isUpdateInfoDownloaded());
}
