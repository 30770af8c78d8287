/*
 * Tests how a controller's stack of views grows, shrinks and animates. Views are opened by name,
 * the manual clock is ticked once to look inside a transition or run to its end by settle, and
 * then the stack, visibility, bounds and counters are compared. The parameterised suites cover the
 * stack rules, going back several levels and the frames of each transition. Later tests interrupt
 * transitions, resize the controller and call it from another thread, where the navigation runs
 * only once messages are pumped. The last test follows stacked overlays that share one name.
 */
#include "ViewTestKit.h"

#include "support/TestHelpers.h"
#include "ui/framework/MessageDialogProperties.h"

#include <thread>

using namespace viewtest;

TEST_F (ControllerTest, NavigateHomeOnAnEmptyControllerLogsFillsAndPushesAlone)
{
    // The capture must exist before the navigation, as it is the navigation that writes the line
    // looked for below.
    test::ScopedLogCapture log;
    controller.navigateHome ("Root");

    ASSERT_EQ (controller.getNumViews(), 1);
    auto* view = controller.getCurrentView();
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 375, 667));
    EXPECT_TRUE (view->isVisible());
    EXPECT_TRUE (view->isHome());
    EXPECT_EQ (counters.navigateIn["Root"], 1);
    // Both callbacks have come although no tick was run: the first home view has nothing to slide
    // over, so it is complete at once and the clock stays still.
    EXPECT_EQ (counters.navigateInFinished["Root"], 1);
    EXPECT_FALSE (clock.isRunning());
    EXPECT_TRUE (log.contains ("(ViewController) -> navigating to Root"));
}

// The transition is given as its number: 0 does not animate, 1 slides in from the left, 2 from the
// right, 3 rises from the bottom and 4 fades.
struct StackStep { const char* name; int transition; bool transparent; bool home; };

// Parameter values stay in the test framework's registry until after JUCE's leak counters are
// gone, so they hold no leak-counted JUCE type (a StringArray would be reported as leaked at exit).
using Names = std::vector<juce::String>;

juce::StringArray toStringArray (const Names& names)
{
    // Copies the strings, so the result does not depend on the parameter's vector.
    return juce::StringArray (names.data(), (int) names.size());
}

struct StackCase
{
    // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<StackStep> steps;
    Names expectedStack;
    // One entry for each view left, from the bottom up, in the order of expectedStack.
    std::vector<bool> expectedVisible;
};

// GoogleTest finds this by the parameter's type and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo (const StackCase& c, std::ostream* os) { *os << c.name; }

class StackRules : public ControllerTest, public testing::WithParamInterface<StackCase> {};

TEST_P (StackRules, HideOrDeleteOlderViews)
{
    const auto& c = GetParam();

    // Each step settles before the next one, so these cases show the rules for finished
    // transitions; interrupted ones have tests of their own below.
    for (const auto& step : c.steps)
    {
        open (step.name, step.transition, step.transparent, step.home);
        settle();
    }

    EXPECT_EQ (stackNames(), toStringArray (c.expectedStack));

    // Bounded by both sizes, so a stack of the wrong height fails in the comparison above and does
    // not read past the expected values.
    for (int i = 0; i < controller.getNumViews() && i < (int) c.expectedVisible.size(); ++i)
        EXPECT_EQ (controller.getView (i)->isVisible(), c.expectedVisible[(size_t) i]) << "view " << i;

    // Every view taken off the stack was deleted, and is no longer a child.
    int alive = 0;
    // The counters are kept by name, and their sum is the number of views alive under any name.
    for (const auto& [name, count] : counters.alive)
        alive += count;

    EXPECT_EQ (alive, controller.getNumViews());
    // A view deleted but still counted as a child, or taken off the stack but left as a child,
    // would make these numbers differ.
    EXPECT_EQ (controller.getNumChildComponents(), controller.getNumViews());
}

// Two things clear the stack: Root2 does so without the home flag, by being a root view, while
// Back2 does so only because its step sets the flag. A transparent view leaves the one below
// visible, and an opaque one hides it. A name nobody registered leaves both the stack and the
// visibility as they were.
INSTANTIATE_TEST_SUITE_P (Navigation, StackRules, testing::Values (
    StackCase { "view_with_back_hides_the_root", { { "Root", 0, false, true }, { "Back", 1, false, false } },
                { "Root", "Back" }, { false, true } },
    StackCase { "transparent_dialog_keeps_the_view_below", { { "Root", 0, false, true }, { "Panel", 3, true, false } },
                { "Root", "Panel" }, { true, true } },
    StackCase { "opaque_dialog_hides_the_view_below", { { "Root", 0, false, true }, { "Panel", 3, false, false } },
                { "Root", "Panel" }, { false, true } },
    StackCase { "another_root_deletes_every_older_view", { { "Root", 0, false, true }, { "Back", 1, false, false }, { "Root2", 2, false, false } },
                { "Root2" }, { true } },
    StackCase { "home_deletes_older_views_even_below_a_view_with_back", { { "Root", 0, false, true }, { "Back", 1, false, false }, { "Back2", 4, false, true } },
                { "Back2" }, { true } },
    StackCase { "home_without_animation", { { "Root", 0, false, true }, { "Back", 1, false, false }, { "Root2", 0, false, true } },
                { "Root2" }, { true } },
    StackCase { "unregistered_name_does_nothing", { { "Root", 0, false, true }, { "Nowhere", 1, false, false } },
                { "Root" }, { true } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (ControllerTest, GoBackRules)
{
    // The argument of goBack tells who asks: true is the system's back request, which the current
    // view may refuse, and false is a call from code.
    controller.navigateHome ("Root");
    controller.goBack (false);   // a single view stays
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));

    openAndSettle (ViewNames::progressDialog, SolvaneViewProperties::easeBottom, true);
    controller.goBack (true);    // the system back request is refused by the progress dialog
    // A refused request starts no animation, so there is nothing to settle and the dialog is still
    // on the stack.
    EXPECT_FALSE (clock.isRunning());
    EXPECT_EQ (controller.getNumViews(), 2);

    controller.goBack (false);   // code may close it
    EXPECT_TRUE (controller.getCurrentView()->isVisible());
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    EXPECT_TRUE (controller.getCurrentView()->isVisible());

    openAndSettle ("Back", SolvaneViewProperties::easeLeft);
    // The capture starts after the view has opened, so it holds only what going back writes.
    test::ScopedLogCapture log;
    controller.goBack (true);    // a view with back does not block the system request
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    EXPECT_TRUE (log.contains ("(ViewController) -> going back from Back"));
}

TEST_F (ControllerTest, GoingBackShowsTheCoveredViewBeforeTheAnimation)
{
    controller.navigateHome ("Root");
    openAndSettle ("Panel", SolvaneViewProperties::easeBottom, false);
    // The panel is opened opaque, so the root is really hidden first; without that the check after
    // goBack would pass for nothing.
    ASSERT_FALSE (controller.getView (0)->isVisible());

    controller.goBack (false);
    // No tick has run yet. Were the root shown only at the end, the panel would slide away over an
    // empty controller.
    EXPECT_TRUE (controller.getView (0)->isVisible());
    EXPECT_TRUE (clock.isRunning());
}

// A stack to build from the bottom up, how far to go back, and what has to remain.
struct LevelsCase
{
    const char* name;
    Names stack;
    // Stands for a count the test works out once the stack is built: with four views it becomes 3.
    int levels;   // 0: the number of views minus 1
    Names expected;
};

void PrintTo (const LevelsCase& c, std::ostream* os) { *os << c.name; }

class GoBackLevels : public ControllerTest, public testing::WithParamInterface<LevelsCase> {};

TEST_P (GoBackLevels, LeaveTheExpectedViews)
{
    const auto& c = GetParam();
    controller.navigateHome (c.stack[0]);

    // Names beginning with Panel are dialogs and rise from the bottom; the others slide in from
    // the left. All are opened transparent and settled, so the stack is complete before going
    // back.
    for (size_t i = 1; i < c.stack.size(); ++i)
        openAndSettle (c.stack[i], c.stack[i].startsWith ("Panel") ? SolvaneViewProperties::easeBottom
                                                                   : SolvaneViewProperties::easeLeft, true);

    const auto levels = c.levels == 0 ? controller.getNumViews() - 1 : c.levels;
    controller.goBackLevels (levels);

    // The views under the top one go at once; the top one then animates out.
    if (c.stack.size() >= 3)
    {
        // With Root, Back, Back2 and Panel and two levels, Back2 is gone at once while Panel is
        // still animating: three views, one more than the two expected in the end.
        EXPECT_EQ (controller.getNumViews(), (int) c.expected.size() + 1);
    }

    settle();
    EXPECT_EQ (stackNames(), toStringArray (c.expected));
    // Whatever was uncovered must be shown, and the views removed from the middle must be gone as
    // children too.
    EXPECT_TRUE (controller.getCurrentView()->isVisible());
    EXPECT_EQ (controller.getNumChildComponents(), controller.getNumViews());
}

// The bottom view stays however many levels are asked for: 9 levels on four views, or 2 on two
// views, both end at Root.
INSTANTIATE_TEST_SUITE_P (Levels, GoBackLevels, testing::Values (
    LevelsCase { "two_of_three",               { "Root", "Back", "Panel" }, 2, { "Root" } },
    LevelsCase { "two_of_two_goes_back_once",  { "Root", "Back" }, 2, { "Root" } },
    LevelsCase { "two_of_four",                { "Root", "Back", "Back2", "Panel" }, 2, { "Root", "Back" } },
    LevelsCase { "all_but_the_bottom_of_four", { "Root", "Back", "Back2", "Panel" }, 0, { "Root" } },
    LevelsCase { "all_but_the_bottom_of_five", { "Root", "Back", "Back2", "Panel", "Panel2" }, 0, { "Root" } },
    LevelsCase { "more_than_there_are",        { "Root", "Back", "Back2", "Panel" }, 9, { "Root" } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==================================================================================================
struct TransitionCase
{
    const char* name;
    // The transition's number, as in StackStep; it also decides which kind of view is opened and
    // what is measured.
    int transition;
    bool back;
    // The number of frames that set a position or an alpha. The frame that runs the completion is
    // not among them.
    int expectedUpdates;
    // Only the beginning of the movement is listed; the rest is covered by the number of updates
    // and the last value.
    std::vector<float> firstValues;
    float lastValue;
};

void PrintTo (const TransitionCase& c, std::ostream* os) { *os << c.name; }

class TransitionFrames : public ControllerTest, public testing::WithParamInterface<TransitionCase> {};

// Each frame of a transition moves the view once; the completion runs on the frame after the
// last move. What moves: x for the slides, the panel's y for a dialog rising, alpha for a fade.
TEST_P (TransitionFrames, AtThreeHundredSeventyFiveByPixels)
{
    const auto& c = GetParam();
    const auto isDialog = c.transition == SolvaneViewProperties::easeBottom;
    // Only a dialog has a panel that rises, so easeBottom is tested with Panel and the other
    // transitions with Back.
    const juce::String name = isDialog ? "Panel" : "Back";

    controller.navigateHome ("Root");

    if (c.back)
    {
        openAndSettle (name, c.transition, true);
        // The view has settled first, so the frames counted below belong to the way out alone.
        controller.goBack (false);
    }
    else
    {
        open (name, c.transition, true);
    }

    auto* view = controller.getCurrentView();
    // A dialog stays in place while its content moves, so the content is followed there and the
    // view itself otherwise. The safe pointer turns null when the completion of going back deletes
    // the view, which the loop below relies on.
    juce::Component::SafePointer<juce::Component> moving (isDialog ? static_cast<SolvaneDialog*> (view)->getContent()
                                                                    : static_cast<juce::Component*> (view));
    // Reads the one value the transition changes; pixels are turned into floats so that one list
    // serves all cases.
    const auto read = [&]
    {
        if (c.transition == SolvaneViewProperties::fade)   return moving->getAlpha();
        if (isDialog)                                        return (float) moving->getY();
        return (float) moving->getX();
    };

    std::vector<float> values;
    int frames = 0;
    // Taken before the first tick, so the check at the end counts only what this transition adds.
    const auto finishedBefore = counters.navigateInFinished[name];

    // The limit keeps a transition that never ends from hanging the test; the longest one here
    // needs 19 frames.
    while (clock.isRunning() && frames < 1000)
    {
        const auto stackBefore = controller.getNumViews();
        clock.tick();
        ++frames;

        // Any of three signs marks the completion: the view is deleted, the clock has stopped, or
        // the stack has changed. The check comes before the value is read, because moving may be
        // null by now, and so that this frame is not counted as an update.
        if (moving == nullptr || ! clock.isRunning() || stackBefore != controller.getNumViews())
            break;   // the completion ran on this frame

        values.push_back (read());
    }

    // Must stop the test on a mismatch, as the code below indexes values and takes its last
    // element.
    ASSERT_EQ ((int) values.size(), c.expectedUpdates);
    // The one frame more is the completion, so 17 updates take 18 frames.
    EXPECT_EQ (frames, c.expectedUpdates + 1);

    // Alphas are kept in 1/255 steps by the component.
    for (size_t i = 0; i < c.firstValues.size(); ++i)
        EXPECT_NEAR (values[i], c.firstValues[i], 0.003f) << "update " << i;

    // The last update has to reach the end itself, so that the completion has no visible jump to
    // make.
    EXPECT_NEAR (values.back(), c.lastValue, 0.003f);

    if (c.back)
    {
        EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    }
    else
    {
        // Counted as a difference, so exactly one callback has to come from this transition.
        EXPECT_EQ (counters.navigateInFinished[name], finishedBefore + 1);
    }
}

// On the way in the first update still shows the start, and each one after it halves what is left:
// 375, 187.5, 93.75 and 46.875 are read as 187, 93 and 46 after the start. The fade does the same
// from 0 to 0.5 to 0.75. On the way back the view starts at rest and gathers speed: 0, 3, 9, 17.
INSTANTIATE_TEST_SUITE_P (Transitions, TransitionFrames, testing::Values (
    TransitionCase { "ease_left_in",    1, false, 17, { -375, -187, -93, -46, -23 }, 0 },
    TransitionCase { "ease_left_back",  1, true,  16, { 0, -3, -9, -17 }, -375 },
    TransitionCase { "ease_right_in",   2, false, 17, { 375, 187, 93 }, 0 },
    TransitionCase { "ease_right_back", 2, true,  16, { 0, 3, 9 }, 375 },
    TransitionCase { "ease_bottom_in",  3, false, 18, { 667, 333, 166 }, 0 },
    TransitionCase { "ease_bottom_back", 3, true, 16, { 0, 6 }, 667 },
    TransitionCase { "fade_in",         4, false, 8,  { 0.0f, 0.5f, 0.75f }, 1 },
    TransitionCase { "fade_out",        4, true,  14, { 1.0f }, 0 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==================================================================================================
TEST_F (ControllerTest, DialogDimmingRisesToEightyPercentAndPassesToTheDialogAbove)
{
    controller.navigateHome ("Root");
    // Opened without settling, so the dimming can be read before the first frame, where it is
    // still 0.
    open ("Panel", SolvaneViewProperties::easeBottom, true);
    auto* first = static_cast<SolvaneDialog*> (controller.getCurrentView());
    EXPECT_FLOAT_EQ (first->getBackground().getDimming(), 0.0f);
    clock.tick();
    // Two ticks are run because a transition's first frame may still stand at its start value.
    clock.tick();
    EXPECT_GT (first->getBackground().getDimming(), 0.0f);
    EXPECT_LT (first->getBackground().getDimming(), 0.8f);
    settle();

    // The dimming reaches its full value together with the panel reaching the top.
    EXPECT_NEAR (first->getBackground().getDimming(), 0.8f, 1.0e-4f);
    EXPECT_EQ (first->getContent()->getY(), 0);
    EXPECT_TRUE (controller.getView (0)->isVisible());

    open ("Panel2", SolvaneViewProperties::easeBottom, true);
    auto* second = static_cast<SolvaneDialog*> (controller.getCurrentView());
    settle();
    // Only the topmost dialog dims. With 0.8 on both, the root would keep just 0.2 x 0.2 = 0.04 of
    // its brightness.
    EXPECT_NEAR (first->getBackground().getDimming(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (second->getBackground().getDimming(), 0.8f, 1.0e-4f);

    controller.goBack (false);
    clock.tick();
    clock.tick();
    // Early on the way back the dimming is being handed over: the closing dialog still has the
    // larger share, and the one below has it all again after settling.
    EXPECT_GT (second->getBackground().getDimming(), first->getBackground().getDimming());
    settle();
    EXPECT_NEAR (first->getBackground().getDimming(), 0.8f, 1.0e-4f);
    // The first dialog is still on the stack here, so its pointer is good up to this point; the
    // next goBack deletes it.
    EXPECT_EQ (stackNames(), juce::StringArray ("Root", "Panel"));

    controller.goBack (false);
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    EXPECT_EQ (controller.getNumChildComponents(), 1);
}

TEST_F (ControllerTest, ADialogWithoutAnimationIsDimmedAtOnce)
{
    controller.navigateHome ("Root");
    // No tick follows. The dimming and the finished callback must both come from the navigation
    // itself, as there is no animation to bring them.
    open ("Panel", SolvaneViewProperties::noTransition, true);
    auto* dialog = static_cast<SolvaneDialog*> (controller.getCurrentView());
    EXPECT_TRUE (dialog->getBackground().isVisible());
    EXPECT_FLOAT_EQ (dialog->getBackground().getDimming(), 0.8f);
    EXPECT_EQ (counters.navigateInFinished["Panel"], 1);
}

// A view that was going back when another was pushed used to stay on the stack, hidden, for ever.
TEST_F (ControllerTest, AViewClosedWhileAnotherIsPushedIsDeleted)
{
    controller.navigateHome ("Root");
    openAndSettle ("Back", SolvaneViewProperties::easeLeft);

    // Two ticks leave the view halfway out, still on the stack, when the next one is pushed.
    controller.goBack (false);
    clock.tick();
    clock.tick();
    open ("Back2", SolvaneViewProperties::easeLeft);   // the back animation jumps to its end
    settle();

    // Back must be gone from the stack, from memory and from the children. The two children are
    // Root and Back2.
    EXPECT_EQ (stackNames(), juce::StringArray ("Root", "Back2"));
    EXPECT_EQ (counters.alive["Back"], 0);
    EXPECT_EQ (controller.getNumChildComponents(), 2);
    EXPECT_TRUE (controller.getCurrentView()->isVisible());

    // Without a race nothing differs: the closed view goes and the one below shows.
    controller.goBack (false);
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    EXPECT_EQ (counters.alive["Back2"], 0);
}

TEST_F (ControllerTest, ANavigationDuringATransitionFinishesTheFirstOne)
{
    controller.navigateHome ("Root");
    open ("Back", SolvaneViewProperties::easeLeft);
    clock.tick();
    // Back stays on the stack to the end of the test, so the pointer may be read after the second
    // navigation.
    auto* first = controller.getCurrentView();
    EXPECT_EQ (counters.navigateIn["Back"], 1);
    // The view has been told that it is coming in but not that it has arrived, which shows the
    // transition is under way.
    EXPECT_EQ (counters.navigateInFinished["Back"], 0);

    open ("Panel", SolvaneViewProperties::easeBottom, true);
    // Read before any further tick, so the jump to the end is made by the second navigation
    // itself.
    EXPECT_EQ (first->getX(), 0);   // at its end at once
    settle();

    // Cutting a transition short must neither lose its finished callback nor give it twice.
    EXPECT_EQ (counters.navigateInFinished["Back"], 1);
    EXPECT_EQ (counters.navigateInFinished["Panel"], 1);
    EXPECT_EQ (stackNames(), juce::StringArray ("Root", "Back", "Panel"));
    // Panel is transparent and leaves Back visible, but Back is opaque, so Root stays hidden
    // beneath it.
    EXPECT_FALSE (controller.getView (0)->isVisible());
}

// Going back from a Home view while it slid in used to delete it after its completion had
// deleted every view below it, leaving the controller empty.
TEST_F (ControllerTest, GoingBackDuringAHomeSlideKeepsTheHomeView)
{
    controller.navigateHome ("Root");
    // The last argument makes this a home view, whose completion deletes the views below it.
    open ("Back", SolvaneViewProperties::easeLeft, false, true);
    clock.tick();
    clock.tick();

    // Going back first finishes the slide, which deletes Root. Back is then the only view, and a
    // single view stays.
    controller.goBack (false);
    settle();

    EXPECT_EQ (stackNames(), juce::StringArray ("Back"));
    EXPECT_EQ (counters.alive["Root"], 0);
    EXPECT_TRUE (controller.getCurrentView()->isVisible());
    // The view must rest at its end position, not at the place it had reached when the slide was
    // interrupted.
    EXPECT_EQ (controller.getCurrentView()->getX(), 0);
}

TEST_F (ControllerTest, ResizeGivesEveryStackedViewTheSafeArea)
{
    controller.navigateHome ("Root");
    openAndSettle ("Back", SolvaneViewProperties::easeLeft);
    controller.setSize (400, 700);

    // The loop includes the hidden root, which would otherwise come back with its old size when
    // the view above it closes.
    for (int i = 0; i < controller.getNumViews(); ++i)
        EXPECT_EQ (controller.getView (i)->getBounds(), ViewController::getSafeAreaBounds (controller)) << i;

    EXPECT_EQ (ViewController::getSafeAreaBounds (controller).getWidth(), 400);
    // Opened after the resize and without a transition, so its bounds can be read at once and must
    // be the new ones.
    open ("Back2", SolvaneViewProperties::noTransition);
    EXPECT_EQ (controller.getCurrentView()->getBounds(), juce::Rectangle<int> (0, 0, 400, 700));
}

//==================================================================================================
TEST_F (ControllerTest, OverlayOpenedFromAnotherThreadArrivesOnTheMessageThread)
{
    controller.navigateHome ("Root");

    // The worker is joined before the count is read, so the request has surely been made; it waits
    // because this thread has not yet run its messages.
    std::thread worker ([this] { controller.openOverlayAsync (ViewNames::progressDialog, SolvaneViewProperties::goBackTwice); });
    worker.join();
    EXPECT_EQ (controller.getNumViews(), 1);   // posted, not run

    ASSERT_TRUE (test::pumpMessagesUntil ("the posted navigation", [this] { return controller.getNumViews() == 2; }));
    const auto& properties = controller.getCurrentView()->getViewProperties();
    EXPECT_EQ (properties.getViewName(), "Progress Dialog");
    // The caller gave only a name and a way out; rising from the bottom and being transparent are
    // what openOverlayAsync adds.
    EXPECT_EQ (properties.getTransition(), SolvaneViewProperties::easeBottom);
    EXPECT_EQ (properties.getNavigateOut(), SolvaneViewProperties::goBackTwice);
    EXPECT_TRUE (properties.getTransparent());
}

TEST_F (ControllerTest, CloseViewAsyncActsOnlyOnTheNamedTopView)
{
    controller.navigateHome ("Root");
    openAndSettle ("Back", SolvaneViewProperties::easeLeft);

    // On the message thread it runs at once.
    controller.closeViewAsync ("Root");
    EXPECT_FALSE (clock.isRunning());
    controller.closeViewAsync ("Back");
    EXPECT_TRUE (clock.isRunning());
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));

    SolvaneViewProperties stay ("Panel", true);
    // A view set to dontGoBack is not closed even when it is named and on top.
    stay.setNavigateOut (SolvaneViewProperties::dontGoBack);
    controller.navigateTo (stay.getTree());
    settle();
    controller.closeViewAsync ("Panel");
    EXPECT_FALSE (clock.isRunning());
    EXPECT_EQ (controller.getNumViews(), 2);

    // From another thread it is posted.
    SolvaneViewProperties twice ("Panel2", true);
    // Stacked on Panel, this view takes the one below with it, so one close leads from three views
    // to Root, past the Panel that refused to close by itself.
    twice.setNavigateOut (SolvaneViewProperties::goBackTwice);
    controller.navigateTo (twice.getTree());
    settle();

    std::thread worker ([this] { controller.closeViewAsync ("Panel2"); });
    worker.join();
    EXPECT_EQ (controller.getNumViews(), 3);
    // The running clock is the first sign that the posted close has arrived; only then is there
    // something to settle.
    ASSERT_TRUE (test::pumpMessagesUntil ("the posted navigation", [this] { return clock.isRunning(); }));
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
}

//==================================================================================================
// Work a dialog started (a send) shows its overlay; the device's synchronising overlay, which no
// view opened, rises over it or lies under it while the work runs. Each close reaches its own
// overlay, going back two levels past the synchronising overlay (a question answered over the
// dialog goes with the work's overlay, the dialog stays); a view of another kind over the
// synchronising overlay keeps it, as over any.
TEST_F (ControllerTest, EachCloseOfStackedOverlaysReachesTheOverlayItsOpenerOpened)
{
    // The first two end the overlay opened through the panel, with success or failure; the third
    // ends the one opened on the controller; the last puts a message on top.
    enum class Step { workDone, workFailed, syncEnds, messageRises };
    // Overlays are opened in the order given, above Root and Panel. Each step is paired with the
    // labels expected from the bottom up once it has settled.
    struct Case { const char* name; std::vector<const char*> opened; std::vector<std::pair<Step, std::vector<const char*>>> steps; };
    const std::vector<const char*> workThenSync { "work", "sync" }, syncThenWork { "sync", "work" };
    // With work above sync or below it, workDone takes away the work's overlay and the panel, and
    // sync stays. With a question in between, the two levels are work and question, so Panel
    // remains; sync is passed over without counting as a level. A failure takes only the work's
    // overlay.
    const Case cases[] = {
        { "the work ends first",  workThenSync, { { Step::workDone,     { "Root", "sync" } },
                                           { Step::syncEnds,     { "Root" } } } },
        { "the sync ends first",  workThenSync, { { Step::syncEnds,     { "Root", "Panel", "work" } },
                                           { Step::workDone,     { "Root" } } } },
        { "the work fails",       workThenSync, { { Step::workFailed,   { "Root", "Panel", "sync" } },
                                           { Step::syncEnds,     { "Root", "Panel" } } } },
        { "a message over both",  workThenSync, { { Step::messageRises, { "Root", "Panel", "work", "sync", "message" } },
                                           { Step::workDone,     { "Root", "sync", "message" } },
                                           { Step::syncEnds,     { "Root", "sync", "message" } } } },
        { "the sync under the work's overlay, ending first",
                                  syncThenWork, { { Step::syncEnds,     { "Root", "Panel", "work" } },
                                           { Step::workDone,     { "Root" } } } },
        { "the sync under the work's overlay, ending last",
                                  syncThenWork, { { Step::workDone,     { "Root", "sync" } },
                                           { Step::syncEnds,     { "Root" } } } },
        { "a question answered over the dialog",
                                  { "question", "work" }, { { Step::workDone, { "Root", "Panel" } } } },
        { "a question and the sync under the work's overlay",
                                  { "question", "sync", "work" }, { { Step::workDone, { "Root", "Panel", "sync" } },
                                                                    { Step::syncEnds, { "Root", "Panel" } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one controller, so each begins by emptying it.
        controller.clearViews();
        controller.navigateHome ("Root");
        openAndSettle ("Panel", SolvaneViewProperties::easeBottom, true);
        auto* panel = dynamic_cast<PanelDialog*> (controller.getCurrentView());
        ASSERT_NE (panel, nullptr);
        // Both overlays are progress dialogs with the same name, so names cannot tell them apart
        // and the views are labelled as objects. A safe pointer turns null on deletion, so an old
        // label cannot match a later view at the same address.
        std::map<juce::String, juce::Component::SafePointer<SolvaneView>> labels { { "Root", controller.getView (0) }, { "Panel", panel } };

        for (const auto* overlay : c.opened)
        {
            if (juce::String (overlay) == "work")
                panel->panel().openOverlayAsync (ViewNames::progressDialog);
            else if (juce::String (overlay) == "sync")
                controller.openOverlayAsync (ViewNames::progressDialog, SolvaneViewProperties::goBackOnce);
            else
                open ("Panel2", SolvaneViewProperties::easeBottom, true);
            settle();
            // Labelled after settling, when the overlay just opened is the current view.
            labels[overlay] = controller.getCurrentView();
        }
        ASSERT_EQ (controller.getNumViews(), 2 + (int) c.opened.size());

        for (const auto& [step, expected] : c.steps)
        {
            switch (step)
            {
                // Finishing the work can delete the panel along with its overlay. The panel
                // pointer is a plain one, so a case must not use it in a step after that.
                case Step::workDone:     panel->panel().closeViewAsync (ViewNames::progressDialog); break;
                case Step::workFailed:   panel->panel().goBackFromOverlay (ViewNames::progressDialog); break;
                // The same name is passed as for the work's overlay; the object the call is made
                // on decides which of the two closes.
                case Step::syncEnds:     controller.closeViewAsync (ViewNames::progressDialog); break;
                case Step::messageRises:
                    controller.navigateTo (MessageDialogProperties::makeRequest ("Something to say"));
                    settle();
                    labels["message"] = controller.getCurrentView();
                    break;
            }
            settle();

            juce::StringArray shown;
            for (int i = 0; i < controller.getNumViews(); ++i)
            {
                // A question mark in the result means a view on the stack that no label knows.
                juce::String label = "?";
                for (const auto& [name, view] : labels)
                    if (view.getComponent() == controller.getView (i))
                        label = name;
                shown.add (label);
            }

            juce::StringArray wanted;
            for (const auto* name : expected)
                wanted.add (name);
            // Joined into one string, a mismatch shows both whole stacks in the failure message.
            EXPECT_EQ (shown.joinIntoString (","), wanted.joinIntoString (","));

            // Every view left shows: nothing stays hidden under the overlays.
            for (int i = 0; i < controller.getNumViews(); ++i)
                EXPECT_TRUE (controller.getView (i)->isVisible()) << i;
        }
    }
}
