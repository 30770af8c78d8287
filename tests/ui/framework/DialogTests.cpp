/*
 * Checks the layout and behaviour of the back button, the ok/cancel, message and progress dialogs,
 * and the dimming behind a dialog. Plain TEST cases work without a controller and read bounds,
 * text or pixels directly; cases built on ControllerTest drive a stack of views. There the usual
 * path is navigateHome, then navigateTo with a request tree, settle, a press or click on the
 * dialog's content, settle again, and a comparison of the names left on the stack. What a dialog
 * shows travels as data: titles, texts and actions sit in the request tree and must be there
 * before navigateTo, while the progress text goes through the shared device tree.
 */
#include "ViewTestKit.h"

#include "support/TestHelpers.h"
#include "ui/framework/MessageDialogContent.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/OkCancelDialogWithContextContent.h"
#include "ui/framework/ProgressDialogContent.h"

#include <thread>

using namespace viewtest;

namespace
{
    /** An ok/cancel panel of a chosen text height, standing alone at a chosen size. */
    class SizedOkCancel : public SolvaneOkCancelDialogContent
    {
    public:
        // The base constructor runs before textHeight is stored, so the chosen height takes effect
        // from the first setSize, when the layout asks for it.
        SizedOkCancel (float textHeightToUse, std::function<void()> ok, std::function<void()> cancel)
            : SolvaneOkCancelDialogContent (makeViewPropertiesTree ("X"), {}, {}, std::move (ok), std::move (cancel)),
              textHeight (textHeightToUse) {}

        // Replaces the measured height, so the expected bounds do not depend on any font.
        float getTextHeight() override  { return textHeight; }

    private:
        const float textHeight;
    };
}

TEST (ViewGeometry, BackButtonSitsInTheTopLeftCorner)
{
    struct Case { int width, height; juce::Rectangle<int> expected; };
    // The usual corner is 6, 14. When the window is too small for that margin the button is
    // centred instead: width 30 leaves 2 beside the 28, so x is 1; height 40 leaves 12, so y is 6.
    const Case cases[] = {
        { 375, 667, { 6, 14, 28, 28 } },
        { 1024, 1366, { 6, 14, 28, 28 } },
        { 30, 667, { 1, 14, 28, 28 } },
        { 375, 40, { 6, 6, 28, 28 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaneFullViewWithBack::backButtonBounds (c.width, c.height), c.expected) << c.width << " x " << c.height;

    Trees trees;
    SolvaneFullViewWithBack view (makeViewPropertiesTree ("V"), trees.application, trees.device);
    view.setSize (375, 667);
    // The button is found by its index, here and in the controller test below, so it has to stay
    // the first child of the view.
    auto* back = dynamic_cast<juce::DrawableButton*> (view.getChildComponent (0));
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getName(), "back");
    EXPECT_EQ (back->getButtonText(), "<");
    EXPECT_EQ (back->getBounds(), juce::Rectangle<int> (6, 14, 28, 28));
    EXPECT_NE (back->getNormalImage(), nullptr);
}

TEST (ViewGeometry, OkCancelPanelsAreCentredCards)
{
    struct Case { float textHeight; int width, height; juce::Rectangle<int> panel; int okWidth, cancelWidth; };
    // The panel is 305 wide, 135 higher than its text, and centred. For text 32 in 375 x 667 that
    // is x = (375 - 305) / 2 = 35, height 167 and y = (667 - 167) / 2 = 250. A window of 285 gives
    // x = -10: the panel keeps its width instead of shrinking.
    const Case cases[] = {
        { 32.0f,  375, 667, { 35, 250, 305, 167 }, 128, 128 },
        { 100.0f, 375, 667, { 35, 216, 305, 235 }, 128, 128 },
        { 32.0f,  285, 667, { -10, 250, 305, 167 }, 128, 128 },   // overhangs both sides equally
    };

    for (const auto& c : cases)
    {
        SizedOkCancel panel (c.textHeight, {}, {});
        panel.setSize (c.width, c.height);
        EXPECT_EQ (panel.getContentArea().toNearestInt(), c.panel) << c.textHeight;
        EXPECT_EQ (panel.okButton.getWidth(), c.okWidth);
        EXPECT_EQ (panel.cancelButton.getWidth(), c.cancelWidth);
        // OK ends 20 before the right edge and CANCEL starts 20 after the left one. Of the 265
        // between those margins the two buttons take 256, which leaves a gap of 9.
        EXPECT_EQ (panel.okButton.getRight(), c.panel.getRight() - 20);
        EXPECT_EQ (panel.cancelButton.getX(), c.panel.getX() + 20);
        EXPECT_EQ (panel.title.getBounds(), juce::Rectangle<int> (c.panel.getX() + 20, c.panel.getY() + 20, 265, 22));
        EXPECT_EQ (panel.bodyText.getHeight(), (int) c.textHeight);
        // From the panel's top: margin 20, title 22, gap 10, the text, gap 20. With text 32 the
        // buttons start 104 below the top, at y 354 in the first case.
        EXPECT_EQ (panel.okButton.getY(), c.panel.getY() + 20 + 22 + 10 + (int) c.textHeight + 20);
        EXPECT_FALSE (panel.getCloseButton().isVisible());
        EXPECT_EQ (panel.title.getText(), "Title");
        EXPECT_EQ (panel.okButton.getButtonText(), "OK");
        EXPECT_EQ (panel.cancelButton.getButtonText(), "CANCEL");
    }
}

TEST (ViewGeometry, AnOkCancelBodyOfMoreThanTwoLinesGetsTheirRoomUpToSix)
{
    struct Case { const char* what; juce::String text; int lines; bool scrolls; };
    // The lines column is the room the text gets, not the lines it has: one line still gets two,
    // and ten lines get six and scroll.
    const Case cases[] = {
        { "one line",     "Firmware Update Failed", 2, false },
        { "two lines",    "Update to make sure Kiru sounds as good as it possibly can.", 2, false },
        { "three lines",  "Please reconnect to your Kiru and retry.\nKiru 2's update drive KIRU2UPDATE did not appear within 30 s.", 3, false },
        { "five lines",   "one\ntwo\nthree\nfour\nfive", 5, false },
        { "ten lines",    "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 6, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SolvaneOkCancelDialogContent panel (makeViewPropertiesTree ("X"), {}, {}, {}, {});
        // The text goes in before the size, so the layout that setSize triggers already measures
        // it. The false keeps the editor from sending a change message.
        panel.bodyText.editor.setText (c.text, false);
        panel.setSize (375, 667);

        const auto lineHeight = panel.bodyText.editor.getFont().getHeight();
        const auto height = panel.getTextHeight();

        // Up to two lines the height is a constant, not a multiple of the line height, so it is
        // compared exactly. Above that the cast drops any extra below one full line.
        if (c.lines == 2)
            EXPECT_EQ (height, SolvaneOkCancelDialogContent::twoLinesHeight) << "as every two-line question had";
        else
            EXPECT_EQ ((int) (height / lineHeight), c.lines) << height;

        EXPECT_NEAR ((float) panel.bodyText.getHeight(), height, 1.0f);
        // The same 135 around the text as in the centred cards above: 167 - 32 and 235 - 100.
        EXPECT_EQ (panel.getContentArea().getHeight(), height + 135.0f);
        EXPECT_NEAR (panel.okButton.getY(), panel.bodyText.getBottom() + 20, 1);
        // Half a line of slack keeps rounding between the editor's own text height and the
        // whole-pixel component height from counting as scrolling.
        EXPECT_EQ ((float) panel.bodyText.editor.getTextHeight() > (float) panel.bodyText.getHeight() + lineHeight / 2.0f, c.scrolls)
            << "every line in sight, or the rest to scroll to";
    }
}

TEST (ViewGeometry, NarrowInnerWidthLeavesCancelWhatOkLeaves)
{
    // An inner width of 200: OK keeps 128, CANCEL gets the 72 left.
    struct Narrow : public SizedOkCancel
    {
        Narrow() : SizedOkCancel (32.0f, {}, {}) {}
        // Overrides only the area, so the result shows that the buttons are laid out from
        // getContentArea and not from the 375 wide window.
        juce::Rectangle<float> getContentArea() override { return { 0.0f, 0.0f, 240.0f, 167.0f }; }
    } panel;

    panel.setSize (375, 667);
    // The area of 240 less 20 on each side runs from 20 to 220. OK starts at 220 - 128 = 92 and
    // CANCEL fills 20 to 92, so here the two touch without a gap.
    EXPECT_EQ (panel.okButton.getBounds(), juce::Rectangle<int> (92, 104, 128, 32));
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (20, 104, 72, 32));
}

//==================================================================================================
TEST_F (ControllerTest, TheBackButtonGoesBackOneView)
{
    struct Case { const char* name; juce::StringArray opened, expected; };
    // The names run from the bottom of the stack to the top, and the last one opened must be a
    // view with a back button. The third case shows that the last remaining view is never popped.
    const Case cases[] = {
        { "over a root view",           { "Root", "Back" },          { "Root" } },
        { "over another back view",     { "Root", "Back2", "Back" }, { "Root", "Back2" } },
        { "alone on the stack",         { "Back" },                  { "Back" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first name becomes the root, so the loop below starts at 1 and runs zero times when
        // the button's view stands alone.
        controller.navigateHome (c.opened[0]);

        for (int i = 1; i < c.opened.size(); ++i)
            openAndSettle (c.opened[i], SolvaneViewProperties::easeLeft);

        auto* back = dynamic_cast<juce::DrawableButton*> (controller.getCurrentView()->getChildComponent (0));
        ASSERT_NE (back, nullptr);
        ASSERT_EQ (back->getName(), "back");

        press (*back);
        settle();
        EXPECT_EQ (stackNames(), c.expected);
        // The view that was covered has to be shown again, not merely be on top of the stack.
        EXPECT_TRUE (controller.getCurrentView()->isVisible());
    }
}

TEST_F (ControllerTest, ATapAboveTheBottomPanelClosesTheDialogOnce)
{
    controller.navigateHome ("Root");
    openAndSettle ("Panel", SolvaneViewProperties::easeBottom, true);
    auto& dialog = *static_cast<PanelDialog*> (controller.getCurrentView());
    auto& panel = dialog.panel();

    // The panel takes the lower half of the 667 high window, so its top edge lies on a half pixel,
    // 333.5. That is why the close button's y is compared with a tolerance.
    EXPECT_EQ (panel.getContentArea(), juce::Rectangle<float> (0.0f, 333.5f, 375.0f, 333.5f));
    const auto close = panel.getCloseButton().getBounds();
    EXPECT_EQ (close.getX(), 16);
    EXPECT_NEAR (close.getY(), 346.5, 0.5);   // 333.5 + 13, to a whole pixel
    EXPECT_EQ (close.getWidth(), 30);
    EXPECT_EQ (close.getHeight(), 30);

    click (panel, { 100, 500 });   // inside the panel: nothing
    EXPECT_FALSE (panel.isClosing());
    // A closing animation would run on this clock, so a stopped clock shows that the tap inside
    // started nothing.
    EXPECT_FALSE (clock.isRunning());

    click (panel, { 100, 100 });   // on the dimmed area above it
    EXPECT_TRUE (panel.isClosing());
    EXPECT_EQ (panel.closings, 1);
    EXPECT_TRUE (clock.isRunning());
    // One tick puts the closing under way without ending it, so the next click reaches a panel
    // that is still on the stack.
    clock.tick();
    click (panel, { 100, 100 });   // during the closing animation: nothing more
    EXPECT_EQ (panel.closings, 1);

    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
}

TEST_F (ControllerTest, ADialogThatDoesNotGoBackStaysOpenAfterATapOutside)
{
    controller.navigateHome ("Root");
    SolvaneViewProperties properties ("Panel", true);
    // With dontGoBack the panel still counts as closing after the tap, but the stack keeps both
    // views and no animation starts.
    properties.setNavigateOut (SolvaneViewProperties::dontGoBack);
    controller.navigateTo (properties.getTree());
    settle();

    auto& panel = static_cast<PanelDialog*> (controller.getCurrentView())->panel();
    click (panel, { 10, 10 });
    EXPECT_TRUE (panel.isClosing());
    click (panel, { 10, 10 });
    // The second tap adds nothing: a panel that is already closing does not call its close action
    // again, even though it stays open.
    EXPECT_EQ (panel.closings, 1);
    EXPECT_FALSE (clock.isRunning());
    EXPECT_EQ (controller.getNumViews(), 2);
}

TEST (DialogContent, NavigationOutsideAControllerDoesNothing)
{
    Trees trees;
    SolvaneFullViewWithBack view (makeViewPropertiesTree ("V"), trees.application, trees.device);
    // Neither component has a parent, so the search for a controller ends in null. The navigation
    // calls below must accept that and return.
    EXPECT_EQ (view.findViewController(), nullptr);
    view.navigateTo ("Root", 1);
    view.goBack();
    view.openDialog ("Panel", true);

    int closes = 0;
    viewtest::HalfPanel panel ([&closes] { ++closes; }, makeViewPropertiesTree ("P"), trees.application, trees.device);
    panel.navigateTo (makeViewPropertiesTree ("Root"));
    panel.closeViewAsync ("P");
    panel.openOverlayAsync ("Progress Dialog");
    // The calls ending in Async could have queued their work instead of doing it at once, so the
    // message loop has to run before the checks mean anything.
    test::pumpMessages (20);   // nothing was posted to run later either

    // Nothing was built, shown or closed: the view keeps only its back button, the panel only its
    // close button, and neither has a parent.
    EXPECT_EQ (view.getNumChildComponents(), 1);
    EXPECT_EQ (view.getParentComponent(), nullptr);
    EXPECT_EQ (panel.getNumChildComponents(), 1);
    EXPECT_EQ (panel.getParentComponent(), nullptr);
    EXPECT_FALSE (panel.isClosing());
    EXPECT_EQ (closes, 0);
}

//==================================================================================================
struct MessageCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<void (MessageDialogProperties&)> fill;   // empty: no "MessageDialog" child
    const char* title;
    const char* text;
};

// GoogleTest finds this overload through the type's namespace and prints the name when a case
// fails, instead of the raw bytes of the struct.
void PrintTo (const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageDialogTitles : public ControllerTest, public testing::WithParamInterface<MessageCase> {};

TEST_P (MessageDialogTitles, FollowTheDialogType)
{
    const auto& c = GetParam();
    SolvaneViewProperties request (ViewNames::messageDialog, true);

    // An empty std::function converts to false. The request then goes out without the child, which
    // shows that the dialog copes with a missing one.
    if (c.fill)
    {
        MessageDialogProperties message;
        // Adds the child to the request's own tree, so what fill writes next travels with the
        // request. It has to happen before navigateTo.
        message.attachOrCreate (request.getTree());
        c.fill (message);
    }

    controller.navigateHome ("Root");
    controller.navigateTo (request.getTree());
    settle();

    auto* content = dynamic_cast<MessageDialogContent*> (static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->title.getText(), c.title);
    EXPECT_EQ (content->bodyText.editor.getText(), c.text);
    EXPECT_TRUE (content->okButton.isVisible());
    EXPECT_EQ (content->okButton.getButtonText(), "OK");
    EXPECT_FALSE (content->cancelButton.isVisible());
    // The same 235 as the ok/cancel panel with a text height of 100: 100 + 135. It holds for an
    // empty message too.
    EXPECT_EQ (content->getContentArea().toNearestInt().getHeight(), 235);
}

// An unknown type falls back to "Information" like a missing one, and setString is used to write a
// type the setters would not produce. The custom type has no such fallback: without a header its
// title stays empty.
INSTANTIATE_TEST_SUITE_P (Types, MessageDialogTitles, testing::Values (
    MessageCase { "no_child", nullptr, "Information", "" },
    MessageCase { "message", [] (MessageDialogProperties& m) { m.setMessage ("Saved."); }, "Information", "Saved." },
    MessageCase { "error", [] (MessageDialogProperties& m) { m.setDialogType (MessageDialogProperties::error); m.setMessage ("Lost."); }, "ERROR", "Lost." },
    MessageCase { "unknown_type", [] (MessageDialogProperties& m) { m.setString ("warning", MessageDialogProperties::Ids::DialogTypeProperty, false); }, "Information", "" },
    MessageCase { "custom", [] (MessageDialogProperties& m) { m.setCustomHeader ("Preset Created"); }, "Preset Created", "" },
    MessageCase { "custom_without_header", [] (MessageDialogProperties& m) { m.setString ("custom", MessageDialogProperties::Ids::DialogTypeProperty, false); }, "", "" }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (ControllerTest, MessageDialogOkFollowsNavigateOutAndATapOutsideKeepsIt)
{
    struct Case { int navigateOut; juce::StringArray expected; };
    const Case cases[] = {
        { SolvaneViewProperties::goBackOnce,  { "Root", "Back" } },
        { SolvaneViewProperties::goBackTwice, { "Root" } },
        { SolvaneViewProperties::dontGoBack,  { "Root", "Back", "MessageDialog" } },
    };

    for (const auto& c : cases)
    {
        controller.navigateHome ("Root");
        openAndSettle ("Back", SolvaneViewProperties::easeLeft);

        SolvaneViewProperties request (ViewNames::messageDialog, true);
        request.setNavigateOut (c.navigateOut);
        controller.navigateTo (request.getTree());
        settle();

        auto* content = static_cast<MessageDialogContent*> (static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
        // A point in the corner, outside the card. The three views must still be there afterwards,
        // since only OK may close this dialog.
        click (*content, { 5, 5 });   // cancel does nothing
        settle();
        EXPECT_EQ (controller.getNumViews(), 3);

        press (content->okButton);
        settle();
        // navigateOut counts from the dialog itself: once removes the dialog, twice also removes
        // "Back" under it, and dontGoBack leaves all three.
        EXPECT_EQ (stackNames(), c.expected) << c.navigateOut;
    }
}

//==================================================================================================
namespace
{
    /** An "Ok/Cancel Dialog" request; the actions are the caller's. */
    juce::ValueTree okCancelRequest (const std::function<void()>* ok, const std::function<void()>* cancel,
                                     int navigateOut, int navigateOutFromCancel = -1)
    {
        SolvaneViewProperties request (ViewNames::okCancelDialog, true);
        request.setNavigateOut (navigateOut);

        // A negative value leaves the property out of the request altogether, which is how a test
        // reaches the behaviour for a missing setting.
        if (navigateOutFromCancel >= 0)
            request.setNavigateOutFromCancel (navigateOutFromCancel);

        OkCancelDialogContext context;
        context.attachOrCreate (request.getTree());
        context.setTitle ("Update");
        context.setDescription ("A newer firmware is available.");
        // The context is given pointers, so the caller's functions must live until navigateTo has
        // returned.
        context.setOkFunction (ok);
        context.setCancelFunction (cancel);
        // A ValueTree is a counted reference to shared data, so the returned tree keeps its
        // content after request and context are gone.
        return request.getTree();
    }
}

TEST_F (ControllerTest, OkCancelDialogShowsOnlyTheButtonsWithActions)
{
    struct Case { bool ok, cancel; const char* okText; const char* cancelText; };
    const Case cases[] = {
        { true, true, "GET IT", "NOT RIGHT NOW" },
        { true, false, nullptr, nullptr },
        { false, true, nullptr, nullptr },
        { false, false, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        controller.navigateHome ("Root");
        const std::function<void()> ok = [] {}, cancel = [] {}, none;
        // The two ways to offer no action are both covered: ok points to an empty function, cancel
        // is a null pointer. Either one must hide its button.
        auto request = okCancelRequest (c.ok ? &ok : &none, c.cancel ? &cancel : nullptr, 0);

        if (c.okText != nullptr)
        {
            OkCancelDialogContext context;
            // The context child was already made by okCancelRequest, so this attaches to it and
            // adds the button texts beside the title and description.
            context.attachExisting (request);
            context.setOkButtonText (c.okText);
            context.setCancelButtonText (c.cancelText);
        }

        controller.navigateTo (request);
        // The content is read before settle, so buttons and texts have to be right as soon as
        // navigateTo returns, not only once the opening has ended.
        auto* content = static_cast<OkCancelDialogWithContextContent*> (static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
        EXPECT_EQ (content->okButton.isVisible(), c.ok);
        EXPECT_EQ (content->cancelButton.isVisible(), c.cancel);
        EXPECT_EQ (content->title.getText(), "Update");
        EXPECT_EQ (content->bodyText.editor.getText(), "A newer firmware is available.");
        // The default label is expected on a hidden button as well; having no action changes
        // visibility, not text.
        EXPECT_EQ (content->okButton.getButtonText(), c.okText != nullptr ? c.okText : "OK");
        EXPECT_EQ (content->cancelButton.getButtonText(), c.cancelText != nullptr ? c.cancelText : "CANCEL");
        settle();
    }
}

TEST_F (ControllerTest, OkCancelActionRunsBeforeTheCloseAndOutlivesTheCallersFunction)
{
    controller.navigateHome ("Root");
    openAndSettle ("Back", SolvaneViewProperties::easeLeft);

    // Declared outside the block because the actions hold a reference to it and run after the
    // block has ended.
    std::vector<juce::String> events;
    {
        // The caller's functions die as soon as navigateTo returns.
        const std::function<void()> ok = [this, &events]
        {
            events.push_back ("ok with " + juce::String (controller.getNumViews()) + " views");
        };
        const std::function<void()> cancel = [&events] { events.push_back ("cancel"); };
        controller.navigateTo (okCancelRequest (&ok, &cancel, SolvaneViewProperties::goBackTwice));
    }
    settle();

    auto* content = static_cast<OkCancelDialogWithContextContent*> (static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
    press (content->okButton);
    // Checked before settle: the action runs within the press, while root, "Back" and the dialog
    // are all still on the stack, hence 3 views.
    EXPECT_EQ (events, (std::vector<juce::String> { "ok with 3 views" }));
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));   // the dialog and the view under it
}

TEST_F (ControllerTest, OkCancelCancelClosesAsNavigateOutFromCancelSays)
{
    struct Case { int fromCancel; juce::StringArray expected; };
    const Case cases[] = {
        { -1, { "Root", "Back" } },                               // missing: back once
        { SolvaneViewProperties::goBackTwice, { "Root" } },
        { SolvaneViewProperties::dontGoBack, { "Root", "Back", "Ok/Cancel Dialog" } },
    };

    for (const auto& c : cases)
    {
        controller.navigateHome ("Root");
        openAndSettle ("Back", SolvaneViewProperties::easeLeft);

        int cancels = 0;
        const std::function<void()> ok = [] {}, cancel = [&cancels] { ++cancels; };
        // OK is set to go back twice, so the first case can tell the two settings apart: had
        // CANCEL used OK's value, only "Root" would be left instead of "Root" and "Back".
        controller.navigateTo (okCancelRequest (&ok, &cancel, SolvaneViewProperties::goBackTwice, c.fromCancel));
        settle();

        auto* content = static_cast<OkCancelDialogWithContextContent*> (static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
        press (content->cancelButton);
        settle();
        // The action runs once in each case, also with dontGoBack, where the dialog stays open.
        EXPECT_EQ (cancels, 1);
        EXPECT_EQ (stackNames(), c.expected) << c.fromCancel;
    }
}

TEST_F (ControllerTest, ATapOutsideTheOkCancelPanelDoesNotCallTheCancelAction)
{
    // A tap outside closes the dialog by OK's navigateOut of once whether or not a cancel button
    // is offered, and in neither case counts as pressing it.
    for (const bool offerCancel : { true, false })
    {
        controller.navigateHome ("Root");
        int cancels = 0;
        const std::function<void()> ok = [] {}, cancel = [&cancels] { ++cancels; };
        controller.navigateTo (okCancelRequest (&ok, offerCancel ? &cancel : nullptr, SolvaneViewProperties::goBackOnce));
        settle();

        auto* content = static_cast<SolvaneDialog*> (controller.getCurrentView())->getContent();
        click (*content, { 3, 3 });
        settle();
        EXPECT_EQ (cancels, 0);
        EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
    }
}

//==================================================================================================
TEST_F (ControllerTest, ProgressTextFollowsChangesFromAnotherThread)
{
    controller.navigateHome ("Root");
    showProgressDialog (&controller, trees.device, "Syncing songs", SolvaneViewProperties::goBackOnce);
    settle();

    auto* dialog = static_cast<SolvaneDialog*> (controller.getCurrentView());
    ASSERT_EQ (dialog->getViewProperties().getViewName(), "Progress Dialog");
    auto* content = static_cast<ProgressDialogContent*> (dialog->getContent());
    EXPECT_EQ (content->getText(), "Syncing songs");
    EXPECT_FALSE (content->getCloseButton().isVisible());

    // A link thread never writes the device tree itself: it posts the write to the message thread.
    std::thread worker ([this]
    {
        // The lambda holds its own ValueTree, which refers to the same shared data, so the write
        // reaches the tree the dialog listens to.
        juce::MessageManager::callAsync ([deviceTree = trees.device]
        {
            KiruDeviceProperties device;
            device.attachExisting (deviceTree);
            device.setProgressMessage ("Copying preset 3 of 9");
        });
    });
    worker.join();
    // The join only proves that the write was queued. The message loop has not run since, so the
    // old text must still be there.
    EXPECT_EQ (content->getText(), "Syncing songs");   // handed to the message thread
    ASSERT_TRUE (test::pumpMessagesUntil ("the dialog's posted text", [&] { return content->getText() == "Copying preset 3 of 9"; }));

    // Neither the system back request nor a tap closes it; the close call does.
    controller.goBack (true);
    click (*content, { 2, 2 });
    // No closing animation has started after the back request or the tap, so the progress dialog
    // is still one of two views.
    EXPECT_FALSE (clock.isRunning());
    EXPECT_EQ (controller.getNumViews(), 2);

    closeProgressDialog (controller, trees.device);
    // Read before settle, because afterwards the dialog has left the stack and content may no
    // longer point to a live object.
    EXPECT_EQ (content->getText(), "");
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root"));
}

// Clicks on the busy overlay, on its card or beside it, do nothing to the work or the views, but
// the first says, under the text, that the overlay closes by itself; the card grows to hold it.
TEST_F (ControllerTest, AClickOnTheBusyOverlaySaysThatItClosesByItself)
{
    // JUCE's hit test skips invisible components, so without this the clicks below would find
    // nothing.
    controller.setVisible (true);
    controller.navigateHome ("Root");
    showProgressDialog (&controller, trees.device, "Synchronizing with your Kiru 2 - this can take about a minute.",
                        SolvaneViewProperties::goBackOnce);
    settle();
    auto* dialog = static_cast<SolvaneDialog*> (controller.getCurrentView());
    ASSERT_EQ (dialog->getViewProperties().getViewName(), "Progress Dialog");
    auto* content = static_cast<ProgressDialogContent*> (dialog->getContent());
    const auto cardBefore = content->getContentArea();
    EXPECT_FALSE (content->isShowingWaitHint());

    // Clicks found by the hit test, as the window's are: on the dim, then on the card.
    for (const auto where : { juce::Point<int> (4, 4), cardBefore.getCentre().toInt() })
    {
        SCOPED_TRACE (where.toString());
        // The points are in the content's coordinates, while the click starts at the controller,
        // so they are converted first.
        clickAt (controller, controller.getLocalPoint (content, where));
        settle();
        EXPECT_EQ (stackNames(), juce::StringArray ("Root", "Progress Dialog"));
        EXPECT_TRUE (content->isShowingWaitHint());
        EXPECT_EQ (content->getText(), "Synchronizing with your Kiru 2 - this can take about a minute.");
    }

    const auto card = content->getContentArea();
    EXPECT_GT (card.getHeight(), cardBefore.getHeight());
    EXPECT_TRUE (card.toNearestInt().contains (content->getHintArea()));
    // The hint lies below the text and does not overlap it, which is why the card has to grow.
    EXPECT_GE (content->getHintArea().getY(), content->getTextArea().getBottom());
    EXPECT_GT (content->getHintArea().getHeight(), 0);
    EXPECT_EQ (juce::String (ProgressDialogContent::waitHint), "Please wait: this closes by itself when it is done.");
}

TEST_F (ControllerTest, ProgressDialogUnderAnotherViewStaysOpenWhenClosed)
{
    controller.navigateHome ("Root");
    showProgressDialog (&controller, trees.device, "Working", SolvaneViewProperties::goBackOnce);
    settle();
    openAndSettle ("Panel", SolvaneViewProperties::easeBottom, true);

    // The close call only removes a progress dialog that is on top. Here "Panel" covers it, so the
    // stack stays as it is.
    closeProgressDialog (controller, trees.device);
    settle();
    EXPECT_EQ (stackNames(), juce::StringArray ("Root", "Progress Dialog", "Panel"));
}

// A line about work that ended waits for the progress overlays on top (the work's own, closing,
// and one that rose over it) to go, so that it never covers an overlay whose close then could
// not reach it; past its bound it comes anyway.
TEST_F (ControllerTest, ALineWaitsUntilNoProgressOverlayIsOnTop)
{
    struct Case { const char* what; bool progressOnTop; int maxWaitMs; bool closed; juce::StringArray expected; };
    // The long bound of 5000 ms leaves closing the overlay as what lets the line through in the
    // second case. The short one of 300 ms lets it run out in the third, where the line opens over
    // the overlay.
    const Case cases[] = {
        { "no overlay on top",       false, 5000, false, { "Root", "Panel" } },
        { "the overlay then closes", true,  5000, true,  { "Root", "Panel" } },
        { "the overlay stays",       true,  300,  false, { "Root", "Progress Dialog", "Panel" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Empties the stack, so no view from the case before can count as an overlay on top.
        controller.clearViews();
        controller.navigateHome ("Root");
        settle();
        if (c.progressOnTop)
        {
            showProgressDialog (&controller, trees.device, "Synchronizing", SolvaneViewProperties::goBackOnce);
            settle();
        }

        navigateWhenNoProgressIsOnTop (&controller, SolvaneViewProperties ("Panel", SolvaneViewProperties::easeBottom, true).getTree(), c.maxWaitMs);
        settle();
        if (c.progressOnTop)
        {
            // 200 ms is time enough for a line that does not wait to appear, yet below the 300 ms
            // bound of the third case, so the overlay must still be on top in both cases.
            test::pumpMessages (200);
            settle();
            EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), "Progress Dialog") << "the line waits";
        }
        if (c.closed)
        {
            closeProgressDialog (controller, trees.device);
            settle();
        }

        // The line opens from the message loop at a time the test does not control, so each check
        // settles first and then compares the stack.
        ASSERT_TRUE (test::pumpMessagesUntil ("the expected views", [&] { settle(); return stackNames() == c.expected; })) << stackNames().joinIntoString (", ");
    }
}

TEST (ProgressDialog, ShowingAnUnchangedTextStillNotifies)
{
    Trees trees;
    struct Listener : juce::ValueTree::Listener
    {
        int heard = 0;
        // The comparison adds 1 for the progress text and 0 for other properties, so unrelated
        // changes are not counted.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard += id == juce::Identifier ("progressMessage"); }
    } listener;
    auto kiru = trees.device.getChildWithName ("Kiru");   // listeners belong to this object
    kiru.addListener (&listener);

    // With a null controller no dialog opens and only the text is written. ValueTree stays silent
    // when a property is set to the value it already has, so hearing 2 means the second call
    // notifies on purpose.
    showProgressDialog (nullptr, trees.device, "Same", 0);
    showProgressDialog (nullptr, trees.device, "Same", 0);
    EXPECT_EQ (listener.heard, 2);
    kiru.removeListener (&listener);
}

TEST (ProgressDialogContent, SquareTextAndProgressSteps)
{
    Trees trees;
    ProgressDialogContent content ([] {}, makeViewPropertiesTree ("Progress Dialog"), trees.application, trees.device);
    // Replaces real time with ticks made by the test, so the progress values below can be counted
    // exactly.
    auto& clock = content.useManualTicks();
    EXPECT_EQ (clock.getIntervalMs(), 33);

    // The spinner's square at the top of a card centred in the window, the text under it, all in
    // the card, at every window size.
    content.setText ("Copying the sample pool of the new preset to the device, please keep it connected");
    struct Case { int width, height; float side; };
    // The spinner's side is 80 at height 200, which is 0.4 of it. The same share reaches 130 at
    // 325, and the taller windows stay at 130 whatever their width.
    for (const auto& c : { Case { 375, 200, 80.0f }, Case { 375, 325, 130.0f }, Case { 375, 667, 130.0f },
                           Case { 975, 665, 130.0f }, Case { 1024, 1366, 130.0f } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        content.setSize (c.width, c.height);
        const auto card = content.getContentArea();
        const auto square = content.getSpinnerArea();
        EXPECT_FLOAT_EQ (square.getWidth(), c.side);
        // Centring is exact for the card as a whole; the spinner shares only its horizontal
        // centre, as the text needs the room below.
        EXPECT_EQ (card.getCentre(), content.getLocalBounds().toFloat().getCentre());
        EXPECT_FLOAT_EQ (square.getCentreX(), card.getCentreX());
        EXPECT_TRUE (card.contains (square));
        EXPECT_TRUE (card.toNearestInt().contains (content.getTextArea())) << content.getTextArea().toString();
        EXPECT_GT (content.getTextArea().getY(), (int) square.getBottom());
        EXPECT_LE ((float) content.getMainLayout().getWidth(), (float) content.getTextArea().getWidth()) << "wrapped to the card";
        EXPECT_GE (card.getX(), ProgressDialogContent::windowMargin) << "inside the window";
    }

    EXPECT_GT (content.getMainLayout().getNumLines(), 1) << "a long text wraps into centred lines";

    // The same text again lays nothing out.
    content.setText ("Updating Firmware");
    // Counted after the first call, which does lay out the new text, so that only the repeated
    // call is measured.
    const auto layouts = content.getLayoutCount();
    content.setText ("Updating Firmware");
    EXPECT_EQ (content.getLayoutCount(), layouts);

    // 0.1, 0.105, ... 0.995, then 0, 0.005.
    EXPECT_FLOAT_EQ (content.getProgress(), 0.1f);
    ASSERT_TRUE (clock.tick());
    EXPECT_NEAR (content.getProgress(), 0.105f, 1.0e-6f);

    int ticks = 1;
    // The loop ends on exactly 0, so the wrap has to restart from zero and not carry a remainder
    // over. The limit of 1000 keeps it from running forever if the progress never wraps.
    while (content.getProgress() > 0.0f && ticks < 1000)
    {
        ASSERT_TRUE (clock.tick());
        ++ticks;
    }

    // From 0.1 to 1 in steps of 0.005 is 0.9 / 0.005 = 180 ticks, counting the one made before the
    // loop. Adding floats may bring the wrap one tick earlier or later.
    EXPECT_NEAR (ticks, 180, 1);   // from 0.1 up to the wrap
    ASSERT_TRUE (clock.tick());
    EXPECT_NEAR (content.getProgress(), 0.005f, 1.0e-6f);
    EXPECT_NEAR (content.getWaitingAnimation().getProgress(), 0.005f, 1.0e-6f);
}

//==================================================================================================
namespace
{
    /** Squares of many colours, so a blend off by one shows in some channel. */
    class Patchwork : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            // The constant seed draws the same patches on every paint, so two snapshots differ
            // only by the dimming laid over them.
            juce::Random random (7);
            g.fillAll (juce::Colour (0xff404850));

            for (int i = 0; i < 300; ++i)
            {
                // Full alpha keeps the ground opaque everywhere, whatever random bits the colour
                // had.
                g.setColour (juce::Colour (random.nextInt()).withAlpha ((juce::uint8) 255));
                g.fillRect (random.nextInt (getWidth()), random.nextInt (getHeight()), 1 + random.nextInt (40), 1 + random.nextInt (40));
            }
        }
    };

    /** Dimming as a component alpha over opaque black draws it: JUCE's own transparency layer. */
    class BlackUnderComponentAlpha : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colour (0xff000000)); }
    };

    // Paints the given dimming over a fresh Patchwork and returns the pixels of area, whose corner
    // becomes 0, 0 in the image.
    juce::Image snapshotOver (juce::Component& dimming, juce::Rectangle<int> area, bool opaqueBelow)
    {
        Patchwork below;
        // JUCE takes the snapshot as RGB for an opaque component and as ARGB otherwise, so this
        // flag chooses which of the two blending paths is tested.
        below.setOpaque (opaqueBelow);
        below.setSize (90, 60);
        below.addAndMakeVisible (dimming);
        dimming.setBounds (below.getLocalBounds());
        auto image = below.createComponentSnapshot (area);
        // The dimming belongs to the caller, so it is taken out again before the local parent goes
        // away.
        below.removeChildComponent (&dimming);
        return image;
    }
}

TEST (DialogDimming, KeepsTheStepsOfAComponentAlpha)
{
    // JUCE keeps a component's alpha in 255 steps. 0.001 is 0.255 of a step and becomes 0, 0.002
    // is 0.51 and becomes 1/255, 0.998 is 254.49 and becomes 254/255. The values below 0 and above
    // 1 are clamped.
    for (const auto opacity : { -0.5f, 0.0f, 0.001f, 0.002f, 0.3f, 0.5f, 0.8f, 0.998f, 1.0f, 1.5f })
    {
        SolvaneDialog::SemiTransparentBackground background;
        juce::Component reference;
        background.setDimming (opacity);
        reference.setAlpha (opacity);
        // Compared exactly, so the dimming must round and clamp as the component alpha does; a
        // value kept as the plain float would differ at 0.001.
        EXPECT_EQ (background.getDimming(), reference.getAlpha()) << opacity;
        EXPECT_EQ (background.getAlpha(), 1.0f) << "no component alpha, so no transparency layer";
    }
}

// The dimming paints its translucent black itself; what a window shows must not change from the
// opaque black under a component alpha it used to be: the same pixels, except that the layer blends
// the first pixel of each row with one step more opacity (at most 1 apart there).
TEST (DialogDimming, PaintsWhatAComponentAlphaOverOpaqueBlackPainted)
{
    // The whole component, and a part starting at 13, 7, which shows that the exception for the
    // first pixel goes with the painted area and not with the component's own left edge.
    const juce::Rectangle<int> areas[] = { { 0, 0, 90, 60 }, { 13, 7, 41, 30 } };

    for (int level = 0; level <= 255; ++level)
        for (const auto opaqueBelow : { true, false })
            for (const auto area : areas)
            {
                // Dividing by 255 hits each of the 256 alpha steps once, from fully clear to fully
                // black.
                const auto opacity = (float) level / 255.0f;
                SolvaneDialog::SemiTransparentBackground background;
                BlackUnderComponentAlpha reference;
                background.setDimming (opacity);
                reference.setAlpha (opacity);

                const auto painted = snapshotOver (background, area, opaqueBelow);
                const auto expected = snapshotOver (reference, area, opaqueBelow);
                int worst = 0, differingPastTheFirstColumn = 0;

                for (int y = 0; y < expected.getHeight(); ++y)
                    for (int x = 0; x < expected.getWidth(); ++x)
                    {
                        const auto p = painted.getPixelAt (x, y), e = expected.getPixelAt (x, y);
                        // The largest difference over the four channels. The 8-bit values are
                        // widened to int before the subtraction, so a negative result is not
                        // wrapped.
                        const auto difference = std::max ({ std::abs (p.getRed() - e.getRed()), std::abs (p.getGreen() - e.getGreen()),
                                                            std::abs (p.getBlue() - e.getBlue()), std::abs (p.getAlpha() - e.getAlpha()) });
                        worst = std::max (worst, difference);
                        // x counts within the snapshot, so x > 0 means any column but the first
                        // one painted. There a difference of even 1 counts.
                        differingPastTheFirstColumn += difference != 0 && x > 0 ? 1 : 0;
                    }

                const auto where = "level " + std::to_string (level) + (opaqueBelow ? ", opaque" : ", translucent")
                                   + " below, area x " + std::to_string (area.getX());
                // Together the two checks allow a difference of 1 in column 0 and none elsewhere.
                EXPECT_LE (worst, 1) << where;
                EXPECT_EQ (differingPastTheFirstColumn, 0) << where;
            }
}
