/*
 * Drives the first-run steps through a real view controller and checks their layout, texts,
 * colours and the view stack that results from each action. A test opens a step, changes the
 * connection, the firmware version or the fake update service, lets posted messages run, and then
 * reads the stack. The update service's `newerListed` decides where the connect step leads, and
 * its recorded questions and requests show what the views asked for. State carries over between
 * the cases of a loop, so each case first resets what it depends on.
 */
#include "StartTestKit.h"

#include "ui/framework/ViewNames.h"
#include "ui/perform/ConnectDeviceView.h"
#include "ui/perform/FirmwareUpdateView.h"
#include "ui/perform/OnboardingView.h"
#include "ui/perform/PowerOnView.h"

/** The first-run steps: their layout at the smallest window, where they lead, and the connect
    step's rules for continuing on its own. */
namespace
{
    using namespace starttest;

    // Adds the shorthand for these steps. Each helper that changes something also waits for the
    // result, so a test can check the stack right after the call.
    class Onboarding : public StartViewTest
    {
    protected:
        // Null when the current view is not an onboarding step, for instance once the steps have
        // led to the slider view.
        OnboardingView* top() const     { return dynamic_cast<OnboardingView*> (controller.getCurrentView()); }

        // Puts the step on top of the present stack, whereas openHome starts the stack afresh with
        // the given view.
        void openStep (const juce::String& name)
        {
            controller.navigateTo (SolvaneViewProperties (name, SolvaneViewProperties::easeRight).getTree());
            settle();
        }

        void press (juce::Button& button)
        {
            // triggerClick only posts the click, so the posted messages must run before the
            // button's action happens; settle then lets the change of view finish.
            button.triggerClick();
            performtest::runPosted();
            settle();
        }

        // Changes only the reported version. Whether a device counts as connected is set
        // separately, and the order of the two matters to the connect step.
        void reportFirmwareVersion (const juce::String& version)
        {
            trees.link.setFirmwareVersion (version);
            performtest::runPosted();
            settle();
        }
    };

    // Expected geometry of one step in a 375 by 667 window.
    struct StepLayout
    {
        const char* name;
        bool hasBack, hasForward;
        // Top left corner of a 50 by 50 button.
        juce::Point<int> back;
        // Empty for a step without a block above the arrows.
        juce::Rectangle<float> actionArea;
        juce::Rectangle<int> illustration;
        int stepTop;    // the title is 32 below it, the body 85
    };
}

TEST_F (Onboarding, StepsLayOutAt375By667)
{
    // The step label sits 48 px below the illustration: 81 + 235 + 48 = 364, and for the smaller
    // one 81 + 193 + 48 = 322. The illustration stays centred: (375 - 193) / 2 = 91.
    const StepLayout steps[] = {
        { ViewNames::powerOn,        false, true,  { 25, 592 }, {}, { 70, 81, 235, 235 }, 364 },
        { ViewNames::connectDevice,  true,  true,  { 25, 592 }, {}, { 70, 81, 235, 235 }, 364 },
        // The column with the block needs 709 px: the illustration gives up the 42 it lacks, so
        // that the arrows keep their 50 px band under the block instead of lying over it.
        { ViewNames::firmwareUpdate, true,  false, { 25, 592 }, { 25.0f, 532.0f, 325.0f, 60.0f }, { 91, 81, 193, 193 }, 322 },
    };

    openHome (ViewNames::powerOn);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        openHome (step.name);
        auto* view = top();
        ASSERT_NE (view, nullptr);
        // The other expected numbers hold for this size alone, so a different window stops the
        // test here.
        ASSERT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 375, 667));

        EXPECT_EQ (view->getCloseButton().getBounds(), juce::Rectangle<int> (0, 9, 38, 38));
        EXPECT_EQ (view->getIllustration()->getBounds(), step.illustration);
        EXPECT_EQ (view->getStepLabel().getBounds(), juce::Rectangle<int> (25, step.stepTop, 325, 16));
        EXPECT_EQ (view->getTitle().getBounds(), juce::Rectangle<int> (25, step.stepTop + 32, 325, 38));
        EXPECT_EQ (view->getBody().getBounds(), juce::Rectangle<int> (25, step.stepTop + 85, 325, 90));
        EXPECT_EQ (view->getBackButton().getBounds(), juce::Rectangle<int> (step.back, step.back + juce::Point<int> (50, 50)));
        // An arrow that a step lacks is not a child of the view. The back button is still given
        // its bounds, which is why they are checked for every step.
        EXPECT_EQ (view->getBackButton().getParentComponent() == view, step.hasBack);
        EXPECT_EQ (view->getForwardButton().getParentComponent() == view, step.hasForward);
        EXPECT_EQ (view->getActionArea(), step.actionArea);

        if (step.hasForward)
        {
            EXPECT_EQ (view->getForwardButton().getBounds(), juce::Rectangle<int> (300, 592, 50, 50));
        }

        if (auto* update = dynamic_cast<FirmwareUpdateView*> (view))
        {
            EXPECT_EQ (update->getUpdateBlock().getBounds(), juce::Rectangle<int> (25, 532, 325, 60));
            // The block ends at 532 + 60 = 592, exactly where the arrows begin; touching edges do
            // not count as an intersection.
            EXPECT_FALSE (update->getUpdateBlock().getBounds().intersects (view->getBackButton().getBounds()));
        }
    }
}

namespace
{
    /** The colour of a button's picture where it is most opaque; transparent without one. */
    juce::Colour inkOf (juce::DrawableButton& button)
    {
        auto* picture = button.getNormalImage();

        if (picture == nullptr)
            return {};

        // Starts fully transparent, so any alpha found later comes from the picture.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            // The inner scope ends the Graphics object before the pixels are read, so that its
            // drawing is complete.
            juce::Graphics g (image);
            picture->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }

        // Begins as transparent black with alpha 0, so the first pixel with any ink replaces it.
        // Soft edges have less alpha than the inside of a stroke, which makes the most opaque
        // pixel the best sample of the colour.
        juce::Colour ink;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > ink.getAlpha())
                    ink = c;

        return ink;
    }
}

// Each step in its colours, its arrows drawn as its text is (black arrows did not read on the
// purple step); the steps' words send the user to this program, never to another app.
TEST_F (Onboarding, EachStepHasItsTextsAndColours)
{
    // `arrows` is the number of visible arrows; only the middle step has both.
    struct Case { const char* name; const char* step; const char* title; juce::uint32 background, text; bool blackClose; int arrows; };
    const Case cases[] = {
        { ViewNames::powerOn,       "STEP 01", "Power On",       0xff19dcb4, 0xff000000, true, 1 },
        { ViewNames::connectDevice, "STEP 02", "Connect Device", 0xff5028f5, 0xffffffff, false, 2 },
        { ViewNames::firmwareUpdate, "STEP 03", "Update Available", 0xffffa019, 0xff000000, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openHome (c.name);
        auto* view = top();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->getStepLabel().getText(), c.step);
        EXPECT_EQ (view->getTitle().getText(), c.title);
        EXPECT_EQ (view->getBackgroundColour(), juce::Colour (c.background));
        EXPECT_EQ (view->getTitle().findColour (juce::Label::textColourId), juce::Colour (c.text));
        // The step label uses the title's colour at alpha 0x78, which is 120 of 255.
        EXPECT_EQ (view->getStepLabel().findColour (juce::Label::textColourId), juce::Colour (c.text).withAlpha ((juce::uint8) 0x78));
        EXPECT_EQ (view->hasBlackCloseImage(), c.blackClose);
        EXPECT_TRUE (view->getBody().isReadOnly());
        EXPECT_FALSE (view->getBody().getText().isEmpty());
        // This is a plain substring test, so a word such as "happen" in a body text would fail it
        // too.
        EXPECT_FALSE (view->getBody().getText().containsIgnoreCase ("app")) << view->getBody().getText();

        int arrows = 0;
        for (auto* arrow : { &view->getBackButton(), &view->getForwardButton() })
        {
            // A hidden arrow is skipped, since its colour is never seen; the count after the loop
            // makes sure that not too many are hidden.
            if (! arrow->isVisible())
                continue;

            ++arrows;
            // Only the hue matters here, so the sampled ink is made opaque before it is compared
            // with the opaque text colour.
            EXPECT_EQ (inkOf (*arrow).withAlpha ((juce::uint8) 0xff), juce::Colour (c.text)) << arrow->getName();
        }
        EXPECT_EQ (arrows, c.arrows);
    }

    openHome (ViewNames::firmwareUpdate);
    EXPECT_TRUE (top()->getBody().getText().contains ("this computer")) << "the update is made here";
}

TEST_F (Onboarding, NextAndCloseLeadThroughTheSteps)
{
    openHome (ViewNames::powerOn);
    press (top()->getForwardButton());
    // The names are joined into one string so that a failure prints both stacks in readable form.
    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::powerOn, ViewNames::connectDevice }).joinIntoString (", "));

    press (top()->getBackButton());
    // Going back takes the connect step off the stack instead of adding the first step again.
    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::powerOn }).joinIntoString (", "));

    press (top()->getCloseButton());
    // Closing replaces the whole stack, so no onboarding step is left behind the slider view to
    // return to.
    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::slider }).joinIntoString (", "));
}

TEST_F (Onboarding, TheWelcomeFlagStaysUntilTheStepsAreLeft)
{
    // Walking between the steps keeps the flag; closing them, or finishing the connect step with
    // nothing newer to install, clears it. An update still due keeps the user in the steps.
    struct Case { const char* name; bool connectThenFinish, newer; bool flagAfter; };
    const Case cases[] = {
        { "closed on the first step",         false, false, false },
        { "finished, nothing newer",          true,  false, false },
        { "on to the update step",            true,  true,  true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Disconnected first, so that the connect step stays put while the test walks through it.
        trees.setConnected (false);
        trees.app.setWelcomeScreenActive (true);
        firmwareUpdates.newerListed = c.newer;
        openHome (ViewNames::powerOn);
        // Forward and back end on the first step again, having crossed the connect step once in
        // each direction.
        press (top()->getForwardButton());
        press (top()->getBackButton());
        EXPECT_TRUE (trees.app.getWelcomeScreenActive()) << "moving between the steps";

        if (c.connectThenFinish)
        {
            openStep (ViewNames::connectDevice);
            // A connection together with a version makes the connect step go on by itself: to the
            // slider view when nothing is newer, otherwise to the update step, where the flag must
            // remain.
            trees.setConnected (true);
            reportFirmwareVersion ("2.2.0");
        }
        else
        {
            press (top()->getCloseButton());
        }

        EXPECT_EQ (trees.app.getWelcomeScreenActive(), c.flagAfter);
        EXPECT_EQ ((bool) trees.app.getTree().getProperty (KiruAppProperties::Ids::WelcomeScreenActive), c.flagAfter)
            << "the stored value, which the next start reads";
    }

    // Closed from the update step too.
    trees.app.setWelcomeScreenActive (true);
    // A newer version has to be listed, or the connect step would leave for the slider view and
    // the flag would be cleared before the close button is tried.
    firmwareUpdates.newerListed = true;
    trees.setConnected (false);
    openHome (ViewNames::powerOn);
    openStep (ViewNames::connectDevice);
    trees.setConnected (true);
    reportFirmwareVersion ("2.2.1");
    // Makes sure that the close button pressed next belongs to the update step.
    ASSERT_EQ (stackNames().strings.getLast(), ViewNames::firmwareUpdate);
    press (top()->getCloseButton());
    EXPECT_FALSE (trees.app.getWelcomeScreenActive());
}

TEST_F (Onboarding, TheConnectStepContinuesByItsRules)
{
    // `stack` lists the expected views from the bottom up. `pressNext` chooses the trigger: the
    // forward button when true, a reported version when false.
    struct Case
    {
        const char* name;
        bool connected, newer, coveredByDialog, pressNext;
        std::vector<const char*> stack;
    };

    const Case cases[] = {
        { "connected, newer listed",           true,  true,  false, false, { ViewNames::powerOn, ViewNames::connectDevice, ViewNames::firmwareUpdate } },
        { "connected, nothing newer",          true,  false, false, false, { ViewNames::slider } },
        { "not connected yet",                 false, true,  false, false, { ViewNames::powerOn, ViewNames::connectDevice } },
        { "covered by a dialog",               true,  false, true,  false, { ViewNames::powerOn, ViewNames::connectDevice, ViewNames::progressDialog } },
        { "next without a device, newer",      false, true,  false, true,  { ViewNames::powerOn, ViewNames::connectDevice, ViewNames::firmwareUpdate } },
        { "next without a device, none newer", false, false, false, true,  { ViewNames::slider } },
    };

    int caseNumber = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++caseNumber;
        // The previous case may have left a connection behind, which could move the freshly opened
        // step on too early.
        trees.setConnected (false);
        openHome (ViewNames::powerOn);
        openStep (ViewNames::connectDevice);
        auto* step = dynamic_cast<ConnectDeviceView*> (top());
        ASSERT_NE (step, nullptr);

        firmwareUpdates.newerListed = c.newer;
        // Forgets the questions of the case before, as the service is shared by the whole loop.
        firmwareUpdates.askedVersions.clear();

        if (c.coveredByDialog)
        {
            // The dialog becomes the current view. A step that is covered must not navigate, or it
            // would change the stack underneath the dialog.
            controller.openOverlayAsync (ViewNames::progressDialog, SolvaneViewProperties::goBackOnce);
            settle();
        }

        trees.setConnected (c.connected);

        // Next works without a device too, and leads to the update step or the slider view by the
        // same rule as the automatic way.
        if (c.pressNext)
            press (step->getForwardButton());
        else
            reportFirmwareVersion ("2.1." + juce::String (caseNumber));     // a new version each time

        juce::StringArray expected;

        for (auto* name : c.stack)
            expected.add (name);

        EXPECT_EQ (stackNames().joinIntoString (", "), expected.joinIntoString (", "));
    }
}

TEST_F (Onboarding, TheConnectStepAsksAboutTheDevicesVersion)
{
    openHome (ViewNames::powerOn);
    openStep (ViewNames::connectDevice);
    trees.setConnected (true);
    reportFirmwareVersion ("1.4.2");

    // The whole list is compared, so the test also fails if the step asks twice or about another
    // version.
    EXPECT_EQ (firmwareUpdates.askedVersions, juce::StringArray ({ "1.4.2" }));
}

TEST_F (Onboarding, AVersionBeforeConnectingWaitsForNext)
{
    openHome (ViewNames::powerOn);
    openStep (ViewNames::connectDevice);
    firmwareUpdates.newerListed = false;

    // A version alone is not enough: without a connection the step stays where it is and does not
    // even ask about updates.
    reportFirmwareVersion ("1.0.0");
    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::powerOn, ViewNames::connectDevice }).joinIntoString (", "));
    EXPECT_TRUE (firmwareUpdates.askedVersions.isEmpty());

    press (top()->getForwardButton());
    EXPECT_EQ (stackNames().joinIntoString (", "), juce::StringArray ({ ViewNames::slider }).joinIntoString (", "));
    // The version reported earlier was kept, and pressing Next asks about it exactly once.
    EXPECT_EQ (firmwareUpdates.askedVersions, juce::StringArray ({ "1.0.0" }));
}

// The link reports a device's version first and its connection right after: the step continues
// on the connection, asking about that version.
TEST_F (Onboarding, AVersionFollowedByItsConnectionContinues)
{
    struct Case { const char* name; bool newer; const char* version; std::vector<const char*> stack; };
    const Case cases[] = {
        { "nothing newer", false, "2.0.11", { ViewNames::slider } },
        { "newer listed",  true,  "2.0.12", { ViewNames::powerOn, ViewNames::connectDevice, ViewNames::firmwareUpdate } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Ends the connection left by the case before, so that setting it again below is a real
        // change.
        trees.setConnected (false);
        openHome (ViewNames::powerOn);
        openStep (ViewNames::connectDevice);
        firmwareUpdates.newerListed = c.newer;
        firmwareUpdates.askedVersions.clear();

        // Messages are run here while still disconnected, so the version is fully handled before
        // the connection comes.
        reportFirmwareVersion (c.version);
        trees.setConnected (true);
        // The step reacts to the connection through posted messages, and the stack is only final
        // once they have run.
        performtest::runPosted();
        settle();

        juce::StringArray expected;

        for (auto* name : c.stack)
            expected.add (name);

        EXPECT_EQ (stackNames().joinIntoString (", "), expected.joinIntoString (", "));
        // One entry means that the version and the connection, though two separate events, led to
        // a single question.
        EXPECT_EQ (firmwareUpdates.askedVersions, juce::StringArray ({ c.version }));
    }
}

TEST_F (Onboarding, TheUpdateBlockStartsAnUpdateOnlyWhenNewerIsListed)
{
    // `accepted` is the service's answer to a request and `requests` the number it should receive.
    // A refused request is still recorded, so that case expects 1 as well.
    struct Case { const char* name; bool newer; bool accepted; size_t requests; };
    const Case cases[] = {
        { "newer listed",            true,  true,  1 },
        { "newer listed, refused",   true,  false, 1 },
        { "nothing newer",           false, true,  0 },
    };

    // The port and the version are set before any step opens, as the update request has to carry
    // the port.
    trees.firmware.setSerialPortName ("/dev/ttyACM3");
    trees.link.setFirmwareVersion ("2.0.1");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openHome (ViewNames::powerOn);
        // Opened straight over the first step, so the expected stack has no connect step in
        // between.
        openStep (ViewNames::firmwareUpdate);
        auto* step = dynamic_cast<FirmwareUpdateView*> (top());
        ASSERT_NE (step, nullptr);

        // Cleared after the step has opened, so that only requests caused by the click are
        // counted.
        firmwareUpdates.requests.clear();
        firmwareUpdates.newerListed = c.newer;
        firmwareUpdates.acceptRequests = c.accepted;
        press (step->getUpdateBlock().getLinkButton());

        // Stops the test on a wrong count, since front() below must not be called on an empty
        // list.
        ASSERT_EQ (firmwareUpdates.requests.size(), c.requests);
        EXPECT_EQ (stackNames().joinIntoString (", "),
                   juce::StringArray ({ ViewNames::powerOn, ViewNames::firmwareUpdate }).joinIntoString (", "))
            << "the request opens its own dialog; the step opens nothing";

        if (c.requests > 0)
        {
            const auto& request = firmwareUpdates.requests.front();
            EXPECT_EQ (request.controller, &controller);
            // Two ValueTree objects are equal only if they refer to the same underlying node, so
            // this rules out a copy with the same content.
            EXPECT_EQ (request.deviceTree, trees.device);
            EXPECT_EQ (request.serialPortName, "/dev/ttyACM3");
            // A request from this step names no files of its own.
            EXPECT_TRUE (request.files.isEmpty());
        }
    }
}
