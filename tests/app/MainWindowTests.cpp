/*
 * Drives the real main window and main component on in-memory ValueTrees and checks where they
 * place themselves, what they write to the trees and which views remain after the device link
 * changes. The window tests share a fixture holding the two roots; small listeners on those roots
 * count what the window writes. The main component tests keep OpenGL off, attach device trees,
 * register views, then navigate. The navigating ones put the animator on a manual clock and tick
 * it until idle after each step, so the next step starts from a settled view stack.
 */
#include "support/XErrors.h"
#include "app/MainComponent.h"
#include "app/VeltranoMainWindow.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
    // Before any window exists.
    const bool xErrorsIgnored = [] { test::ignoreXErrors(); return true; }();

    /** Counts the pulses of one property of the runtime root. */
    struct PulseCounter : juce::ValueTree::Listener
    {
        // JUCE ties a listener to the ValueTree object it was added to, not to the shared data
        // behind it. The member copy therefore has to live as long as the counting does, and the
        // destructor must take the listener off that same object.
        PulseCounter (juce::ValueTree t, const juce::Identifier& id) : tree (std::move (t)), property (id) { tree.addListener (this); }
        ~PulseCounter() override { tree.removeListener (this); }

        // The comparison adds 1 on a match and 0 otherwise. The tree argument is ignored, so a
        // property of the same name in a child would count too.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& changed) override { count += changed == property; }

        juce::ValueTree tree;
        juce::Identifier property;
        int count = 0;
    };

    /** Counts every property change of a tree and its children. */
    struct ChangeCounter : juce::ValueTree::Listener
    {
        explicit ChangeCounter (juce::ValueTree t) : tree (std::move (t)) { tree.addListener (this); }
        ~ChangeCounter() override { tree.removeListener (this); }

        // Only property changes count here: a child added or removed does not raise the number.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }

        juce::ValueTree tree;
        int count = 0;
    };

    // Builds the saved-bounds child under the same four property names that storedBounds reads, so
    // the two must be changed together.
    juce::ValueTree guiChild (juce::Rectangle<int> bounds)
    {
        juce::ValueTree gui ("GUI");
        gui.setProperty ("boundsX", bounds.getX(), nullptr);
        gui.setProperty ("boundsY", bounds.getY(), nullptr);
        gui.setProperty ("boundsWidth", bounds.getWidth(), nullptr);
        gui.setProperty ("boundsHeight", bounds.getHeight(), nullptr);
        return gui;
    }

    // A property that is absent reads as 0, so a tree without bounds gives an empty rectangle
    // instead of an error.
    juce::Rectangle<int> storedBounds (const juce::ValueTree& gui)
    {
        return { (int) gui["boundsX"], (int) gui["boundsY"], (int) gui["boundsWidth"], (int) gui["boundsHeight"] };
    }

    struct WindowFixture
    {
        // ValueTree copies share their data, so what the window writes through its own handles can
        // be read back through these two members.
        juce::ValueTree persistentRoot { "PersistentRoot" };
        juce::ValueTree runtimeRoot { "RuntimeRoot" };

        /** A window over a plain content component, which the window owns. */
        std::unique_ptr<VeltranoMainWindow> open()
        {
            // The raw pointer passes to the window and must not be deleted here. The numbers
            // handed over below are the least width and height, 375 by 667, then the greatest,
            // 1024 by 1366.
            auto* content = new juce::Component();
            content->setSize (375, 667);
            return std::make_unique<VeltranoMainWindow> ("", persistentRoot, runtimeRoot, content, 375, 667, 1024, 1366);
        }
    };
}

struct BoundsCase
{
    const char* name;
    // Computed from the screen area at run time, because the expected result depends on the
    // display the tests run on.
    std::function<juce::Rectangle<int> (juce::Rectangle<int> screen)> stored;   // empty: no "GUI" child
    // True when the window must open at exactly the stored bounds, false when it must centre
    // itself and store the new ones.
    bool taken;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct;
// without it a failing case is printed as raw bytes.
void PrintTo (const BoundsCase& c, std::ostream* os) { *os << c.name; }

class WindowBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P (WindowBounds, AreRestoredOnlyWhenWhollyOnTheScreens)
{
    const auto& c = GetParam();
    WindowFixture fixture;
    const auto screen = VeltranoMainWindow::getScreenArea();
    ASSERT_FALSE (screen.isEmpty());

    juce::Rectangle<int> stored;

    if (c.stored)
    {
        stored = c.stored (screen);
        fixture.persistentRoot.appendChild (guiChild (stored), nullptr);
    }

    // Attached after the stored child is added and before the window opens, so that it counts the
    // window's own writes and not the test's preparation.
    ChangeCounter changes (fixture.persistentRoot);
    auto window = fixture.open();
    const auto gui = fixture.persistentRoot.getChildWithName ("GUI");
    ASSERT_TRUE (gui.isValid());
    EXPECT_EQ (window->getGuiTree(), gui);

    if (c.taken)
    {
        EXPECT_EQ (window->getBounds(), stored);
        EXPECT_EQ (changes.count, 0);   // nothing written at start-up
    }
    else
    {
        // Centred at its size after construction, and stored.
        EXPECT_EQ (window->getBounds().getCentre().x, screen.getCentre().x);
        // One pixel of slack allows for halving in whole numbers: a window 667 high at y 206 has
        // its centre at 206 + 333 = 539, while a screen 1080 high has it at 540.
        EXPECT_NEAR (window->getBounds().getCentre().y, screen.getCentre().y, 1);
        EXPECT_EQ (storedBounds (gui), window->getBounds());
        EXPECT_GE (window->getHeight(), 667);
        EXPECT_GE (window->getWidth(), 375);
    }

    // Holds for both outcomes: an existing child is used again, even when its bounds are refused,
    // and a missing one is made once.
    EXPECT_EQ (fixture.persistentRoot.getNumChildren(), 1);
    window.reset();
}

// Each refused rectangle breaks one rule: 300 of its 400 pixels lie past the right edge, its top
// is 5 pixels too high, it has no size, or it is 374 wide where 375 is the least. The accepted one
// needs a screen area of at least 420 by 730. The names become test names, so they may hold only
// letters, digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P (Start, WindowBounds, testing::Values (
    BoundsCase { "first_start", nullptr, false },
    BoundsCase { "stored_inside", [] (juce::Rectangle<int> s) { return juce::Rectangle<int> (s.getX() + 20, s.getY() + 30, 400, 700); }, true },
    BoundsCase { "stored_partly_outside", [] (juce::Rectangle<int> s) { return juce::Rectangle<int> (s.getRight() - 100, s.getY() + 10, 400, 700); }, false },
    BoundsCase { "stored_above_the_screens", [] (juce::Rectangle<int> s) { return juce::Rectangle<int> (s.getX() + 10, s.getY() - 5, 400, 700); }, false },
    BoundsCase { "stored_without_a_size", [] (juce::Rectangle<int> s) { return juce::Rectangle<int> (s.getX() + 20, s.getY() + 30, 0, 0); }, false },
    BoundsCase { "stored_below_the_minimum_size", [] (juce::Rectangle<int> s) { return juce::Rectangle<int> (s.getX() + 20, s.getY() + 30, 374, 700); }, false }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (MainWindow, MovesAndResizesAreStoredAndPulsed)
{
    WindowFixture fixture;
    auto window = fixture.open();
    // Attached once the window is open, so pulses from its first placement are not counted.
    PulseCounter moved (fixture.runtimeRoot, RuntimeRootProperties::Ids::windowMoved);

    window->setTopLeftPosition (window->getX() + 7, window->getY() + 3);
    // Both x and y changed, yet the move gives a single pulse.
    EXPECT_EQ (moved.count, 1);
    EXPECT_EQ ((int) window->getGuiTree()["boundsX"], window->getX());
    EXPECT_EQ ((int) window->getGuiTree()["boundsY"], window->getY());

    window->setSize (420, 720);
    EXPECT_EQ ((int) window->getGuiTree()["boundsWidth"], 420);
    EXPECT_EQ ((int) window->getGuiTree()["boundsHeight"], 720);

    // The size limits bound what the user can drag it to.
    ASSERT_NE (window->getConstrainer(), nullptr);
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 375);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 667);
    EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 1024);
    EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 1366);
    EXPECT_TRUE (window->isResizable());
}

TEST (MainWindow, ButtonsBecomePulsesAndCloseAsksToQuit)
{
    WindowFixture fixture;
    auto window = fixture.open();
    PulseCounter minimised (fixture.runtimeRoot, RuntimeRootProperties::Ids::minimisedButtonPressed);
    PulseCounter maximised (fixture.runtimeRoot, RuntimeRootProperties::Ids::maximiseButtonPressed);

    int quitRequests = 0;
    window->onQuitRequested = [&] { ++quitRequests; };
    window->closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_TRUE (window->isVisible());   // the quit protocol decides, not the window

    window->maximiseButtonPressed();
    EXPECT_EQ (maximised.count, 1);
    // JUCE sends no change message when a property is set to the value it already has, so the
    // second press counts only if the pulse really alters the property.
    window->maximiseButtonPressed();
    EXPECT_EQ (maximised.count, 2);
    window->minimiseButtonPressed();
    EXPECT_EQ (minimised.count, 1);
}

TEST (MainWindow, ScreenChangesLayTheViewControllerOutAgain)
{
    struct Controller : ViewController
    {
        // Points at a counter in the test body, because the window owns this object. The counter
        // is declared before the window and so outlives it.
        int* insetReports = nullptr;
        // Passes the call on to the base class, so the real layout work still runs while the calls
        // are counted.
        void keyboardInsetsChanged (bool hasInset) override { ++*insetReports; EXPECT_FALSE (hasInset); ViewController::keyboardInsetsChanged (hasInset); }
    };

    int insetReports = 0;
    auto* controller = new Controller();   // the window owns it
    // Has to be set before the window receives the controller, since the override dereferences the
    // pointer without a check.
    controller->insetReports = &insetReports;
    controller->setSize (375, 667);

    juce::ValueTree persistentRoot ("PersistentRoot"), runtimeRoot ("RuntimeRoot");
    VeltranoMainWindow window ("", persistentRoot, runtimeRoot, controller, 375, 667, 1024, 1366);
    window.parentSizeChanged();
    // Exactly one report also shows that constructing the window had made none.
    EXPECT_EQ (insetReports, 1);
}

//==================================================================================================
namespace
{
    /** The main component with the firmware update's state chosen by the test. */
    class TestMainComponent : public MainComponent
    {
    public:
        bool firmwareUpdateRunning = false;

    protected:
        // Replaces the question to the firmware service, so a case can pretend an update is
        // running without starting one.
        bool isFirmwareUpdateRunning() const override   { return firmwareUpdateRunning; }
    };

    // Declare it ahead of the main component: the variable is then set before construction and
    // stays set until the component is destroyed.
    struct ScopedNoOpenGL
    {
        ScopedNoOpenGL()    { ::setenv ("SOLVANE_NO_OPENGL", "1", 1); }
        ~ScopedNoOpenGL()   { ::unsetenv ("SOLVANE_NO_OPENGL"); }
    };

    void registerTestViews (ViewController& controller)
    {
        controller.registerView ({
            { "Root", ViewController::factoryFor<SolvaneFullView>() },
            { "Back", ViewController::factoryFor<SolvaneFullViewWithBack>() },
            { ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>() },
        });
    }

    // The persistent and runtime trees share a type name but are separate nodes. The comm child
    // must already be in the runtime tree, because the test's link attaches to an existing one.
    struct DeviceTrees
    {
        juce::ValueTree persistentType { "PelundType" };
        juce::ValueTree runtimeType { "PelundType" };
        juce::ValueTree comm { "CommProperties" };

        DeviceTrees()
        {
            runtimeType.appendChild (comm, nullptr);
            runtimeType.appendChild (juce::ValueTree ("Kiru"), nullptr);
        }
    };
}

TEST (MainComponent, StartsWithTheSplashOverEverything)
{
    ScopedNoOpenGL noOpenGL;
    MainComponent main;

    EXPECT_EQ (main.getWidth(), 975);
    EXPECT_EQ (main.getHeight(), 665);
    EXPECT_TRUE (main.isOpaque());
    EXPECT_FALSE (main.isOpenGLWanted());
    EXPECT_FALSE (main.isUsingOpenGL());

    auto* splash = main.getSplashScreen();
    ASSERT_NE (splash, nullptr);
    EXPECT_EQ (splash->getName(), "kiru splash screen");
    EXPECT_EQ (splash->getParentComponent(), &main);
    EXPECT_TRUE (splash->isVisible());

    main.setSize (375, 667);
    EXPECT_EQ (splash->getBounds(), main.getLocalBounds());
    // The logo is a square centred in whole pixels: (375 - 206) / 2 gives 84 and (667 - 206) / 2
    // gives 230.
    EXPECT_EQ (splash->getLogoArea(), juce::Rectangle<int> (84, 230, 206, 206));
}

// The setting and the processor name are passed in as strings, so neither the environment nor the
// machine running the test affects the result. An empty setting and "0" both leave OpenGL allowed.
TEST (MainComponent, OpenGLIsTriedUnlessSwitchedOffOrKnownBad)
{
    struct Case { const char* setting; const char* processor; bool allowed; };
    const Case cases[] = {
        { "", "Intel(R) Xeon(R) Processor @ 2.00GHz", true },
        { "0", "Intel(R) Xeon(R) Processor @ 2.00GHz", true },
        { "1", "Intel(R) Xeon(R) Processor @ 2.00GHz", false },
        { "", "Apple M1", false },
        { "", "Apple M1 Pro", true },   // only the listed model
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::isOpenGLAllowed (c.setting, c.processor), c.allowed) << c.setting << " / " << c.processor;
}

TEST (MainComponent, TheSplashGoesAfterAboutFiveSeconds)
{
    ScopedNoOpenGL noOpenGL;
    MainComponent main;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // A timer of the splash itself; the bound is generous for a loaded machine.
    ASSERT_TRUE (test::pumpMessagesUntil ("the splash screen's timer", [&] { return main.getSplashScreen() == nullptr; }));
    // The start time is read after the component was built, so the measured wait can be shorter
    // than the splash's own delay; the lower bound of 4500 ms leaves room for that.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 4500.0);
}

struct DisconnectCase
{
    const char* name;
    // Cast to ConnectionStatus in the test; the cases use 0 for a lost link, 1 for a connected one
    // and 2 for DFU mode.
    int status;
    bool firmwareUpdateRunning;
    bool progressOnTop;
    // Read only when progressOnTop is true.
    bool openedByAView;     // the top view opened the overlay for its own work
    bool unwinds;
};

void PrintTo (const DisconnectCase& c, std::ostream* os) { *os << c.name; }

class DisconnectUnwinding : public testing::TestWithParam<DisconnectCase> {};

TEST_P (DisconnectUnwinding, ReturnsToTheBottomViewOnlyWhenNothingHoldsIt)
{
    const auto& c = GetParam();
    ScopedNoOpenGL noOpenGL;
    DeviceTrees trees;
    TestMainComponent main;
    main.setSize (375, 667);
    main.firmwareUpdateRunning = c.firmwareUpdateRunning;
    // Switched on before the first navigation, so animations advance only when the test ticks them
    // and no step depends on real time.
    auto& clock = main.getAnimator().useManualClock();

    main.attachTrees (trees.persistentType, trees.runtimeType);
    registerTestViews (main);

    // Stacks Root, Back and Back, so a full unwind has to remove more than the progress overlay.
    main.navigateHome ("Root");
    main.navigateTo (SolvaneViewProperties ("Back", (int) SolvaneViewProperties::easeLeft).getTree());
    clock.tickUntilIdle();
    main.navigateTo (SolvaneViewProperties ("Back", (int) SolvaneViewProperties::easeLeft).getTree());
    clock.tickUntilIdle();

    if (c.progressOnTop && c.openedByAView)
    {
        // Passing the current view names it as the opener, which is what should keep the stack in
        // place; showProgressDialog in the other branch is given no such view.
        main.openOverlayAsync (ViewNames::progressDialog, SolvaneViewProperties::goBackTwice, main.getCurrentView());
        clock.tickUntilIdle();
    }
    else if (c.progressOnTop)
    {
        showProgressDialog (&main, trees.runtimeType, "Syncing", SolvaneViewProperties::goBackOnce);
        clock.tickUntilIdle();
    }

    const auto before = main.getNumViews();

    // The link writes the status from its own thread; the main component hands it over.
    CommProperties link;
    link.attachExisting (trees.runtimeType);
    std::thread linkThread ([&] { link.setConnectedStatus (static_cast<ConnectionStatus> (c.status), false); });
    // Joining first makes sure the status was written, and its message posted, before the queue is
    // run below.
    linkThread.join();

    // Messages run in order: the posted status has been handled.
    ASSERT_TRUE (test::handlePostedMessages());
    clock.tickUntilIdle();

    EXPECT_EQ (main.getNumViews(), c.unwinds ? 1 : before);

    if (c.unwinds)
    {
        // Being the only view left is not enough: it must be the bottom one, and shown again after
        // having been covered.
        EXPECT_EQ (main.getCurrentView()->getViewProperties().getViewName(), "Root");
        EXPECT_TRUE (main.getCurrentView()->isVisible());
    }
}

// The first case is the model for an unwind. Each of the last four changes a single input of it,
// namely the update flag, the status, the progress dialog or its opener, and that alone must keep
// the views.
INSTANTIATE_TEST_SUITE_P (Link, DisconnectUnwinding, testing::Values (
    DisconnectCase { "lost_with_progress_on_top",         0, false, true,  false, true },
    DisconnectCase { "dfu_mode_with_progress_on_top",     2, false, true,  false, true },
    DisconnectCase { "lost_during_a_firmware_update",     0, true,  true,  false, false },
    DisconnectCase { "connected_never_changes_the_views", 1, false, true,  false, false },
    DisconnectCase { "lost_without_a_progress_dialog",    0, false, false, false, false },
    // The view that opened it closes it when its work reports the loss, over the same page.
    DisconnectCase { "lost_under_a_views_own_overlay",    0, false, true,  true,  false }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// Uses the plain MainComponent, so its own isFirmwareUpdateRunning answers. The status is handed
// over by a direct call on the test's thread, with no link thread or posted message in between.
TEST (MainComponent, TheFirmwareServiceDecidesByDefault)
{
    ScopedNoOpenGL noOpenGL;
    DeviceTrees trees;
    MainComponent main;
    main.setSize (375, 667);
    auto& clock = main.getAnimator().useManualClock();
    main.attachTrees (trees.persistentType, trees.runtimeType);
    registerTestViews (main);
    main.navigateHome ("Root");
    showProgressDialog (&main, trees.runtimeType, "Syncing", SolvaneViewProperties::goBackOnce);
    clock.tickUntilIdle();

    // The service's thread is not running: the progress dialog goes.
    main.handleConnectionStatus (ConnectionStatus::notConnected);
    clock.tickUntilIdle();
    EXPECT_EQ (main.getNumViews(), 1);

    // The UI state tree was made under the device type.
    EXPECT_TRUE (trees.runtimeType.getChildWithName ("UI").isValid());

    // Asking made the process-wide service, as the program's end deletes it.
    FirmwareUpdaterService::deleteInstance();
}
