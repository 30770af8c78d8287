/*
 * Drives a real save-preset dialog through a view controller and checks what it shows, what it
 * writes back and how it moves the device's mode. The fixture puts a connected device in Lead and
 * a root view in place. A test then opens the dialog over that root and acts on its panel, reading
 * results from the shared context tree, the device mirror and the callback counters. Two waits
 * matter: ticking the clock until idle finishes navigation, while running posted messages delivers
 * asynchronous changes, so checks come after the matching wait.
 */
#include "PerformTestKit.h"

#include "ui/framework/MessageDialog.h"
#include "ui/framework/OkCancelDialogWithContextContent.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/SavePresetDialog.h"
#include "ui/perform/SavePresetDialogContent.h"
#include "ui/perform/SavePresetDialogContext.h"

/**
    The save-preset dialog over a plain root view, on a manual clock: its context, the panel that
    replaces the plain one, the name field, the mode buttons against the device's active mode and
    the link, the preview button and the two close rules.
*/
namespace
{
    using namespace performtest;

    class SavePresetDialogTest : public testing::Test
    {
    protected:
        // Starting in Lead matters because the dialog moves a device in Drums to Bass; from Lead,
        // opening it leaves the mode alone. The views are registered before the first navigation,
        // which looks Root up by name.
        SavePresetDialogTest()
        {
            trees.setConnected (true);
            trees.mirror.setActiveMode (KiruMode::Lead, true);
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            controller.registerView ({
                { "Root", ViewController::factoryFor<SolvaneFullView>() },
                { ViewNames::savePresetDialog, ViewController::factoryFor<SavePresetDialog>() },
            });
            controller.navigateHome ("Root");
            clock.tickUntilIdle();
        }

        /** Opens the dialog with the name and the three actions (as locals, as the page does). */
        void open (const juce::String& name, juce::String navigateOutFromCancel = "goBackOnce", juce::String navigateOut = {})
        {
            SolvaneViewProperties descriptor (ViewNames::savePresetDialog, true);
            auto tree = descriptor.getTree();

            // An empty navigateOut leaves the property off the tree altogether, so a test can
            // cover the missing property as well as each value.
            if (navigateOut.isNotEmpty())
                tree.setProperty (SolvaneViewProperties::Ids::NavigateOut, navigateOut, nullptr);

            tree.setProperty (SolvaneViewProperties::Ids::NavigateOutFromCancel, navigateOutFromCancel, nullptr);

            SavePresetDialogContext context;
            // The context attaches to the descriptor's tree before anything is set, so the title,
            // texts and function pointers travel with the tree given to navigateTo.
            context.attachOrCreate (tree);
            context.setTitle ("Save Preset");
            context.setDescription (name);
            context.setOkButtonText ("SAVE");
            // A ValueTree is a handle to shared data, so this copy still sees the dialog's edits
            // after the local context has gone.
            contextTree = context.getTree();

            // The context is given the addresses of these locals, which die when open() returns.
            // Later clicks reach the counters only if the dialog has copied the functions by then,
            // so navigation has to happen inside this method. The lambdas capture the fixture,
            // which outlives them.
            const std::function<void()> ok = [this] { ++saves; };
            const std::function<void()> cancel = [this] { ++cancels; };
            const SavePresetDialogContext::PreviewFunction preview = [this] (bool down) { previews.push_back (down); };
            context.setOkFunction (&ok);
            context.setCancelFunction (&cancel);
            context.setPreviewFunction (&preview);

            controller.navigateTo (tree);
            clock.tickUntilIdle();
        }

        // Looks the panel up from the current view at each call, so it works only while the dialog
        // is on top. A reference kept from it is good only as long as that dialog lives.
        SavePresetDialogContent& content()
        {
            auto* dialog = dynamic_cast<SavePresetDialog*> (controller.getCurrentView());
            EXPECT_NE (dialog, nullptr);
            auto* panel = dialog != nullptr ? dynamic_cast<SavePresetDialogContent*> (dialog->getContent()) : nullptr;
            EXPECT_NE (panel, nullptr);
            return *panel;
        }

        // Reads the context tree and not the editor, so a match proves that the edit was written
        // back.
        juce::String description() const
        {
            return contextTree.getProperty (OkCancelDialogContext::Ids::description).toString();
        }

        /** Which of Bass, Chords, Lead are on. */
        juce::String buttonsOn()
        {
            // Gives one digit per mode from Drums to Lead, Drums first, so "0100" means that only
            // Bass is on. The Drums button is hidden but still counted, which shows that it never
            // lights.
            juce::String on;
            for (int mode = KiruMode::Drums; mode <= KiruMode::Lead; ++mode)
                on << (content().getModeButton (mode).getToggleState() ? "1" : "0");
            return on;
        }

        // Declared before the controller that is handed these trees, so they are destroyed after
        // it.
        Trees trees;
        ViewController controller;
        // Initialised from the controller's animator, so it must stay declared after the
        // controller.
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
        juce::ValueTree contextTree;
        int saves = 0, cancels = 0;
        std::vector<bool> previews;
    };
}

TEST (SavePresetDialogContext, PreviewFunctionIsCopiedOrEmpty)
{
    SavePresetDialogContext context;
    juce::ValueTree parent ("SolvaneViewProperties");
    context.attachOrCreate (parent);
    EXPECT_FALSE (context.getPreviewFunction()) << "missing";

    // The function travels as an address held in an int64 property. Zero must be read as no
    // function, just like a missing property, and not be dereferenced.
    context.getTree().setProperty (SavePresetDialogContext::Ids::PreviewFunctionPointerProperty, (juce::int64) 0, nullptr);
    EXPECT_FALSE (context.getPreviewFunction()) << "zero";

    bool heard = false;
    {
        // The address is valid only inside this block, so the function is fetched and called
        // before the local ends.
        const SavePresetDialogContext::PreviewFunction preview = [&heard] (bool down) { heard = down; };
        context.setPreviewFunction (&preview);
        auto copy = context.getPreviewFunction();
        ASSERT_TRUE (copy);
        copy (true);
    }
    EXPECT_TRUE (heard);
    // The tree keeps the plain dialog's type name, and button texts that were never set fall back
    // to defaults.
    EXPECT_EQ (context.getTree().getType().toString(), "OkCancelDialogContext");
    EXPECT_EQ (context.getOkButtonText(), "OK");
    EXPECT_EQ (context.getCancelButtonText(), "CANCEL");
}

TEST_F (SavePresetDialogTest, ItsOwnPanelReplacesThePlainOne)
{
    open ("Warm");
    auto& panel = content();
    EXPECT_EQ (panel.title.getText(), "Save Preset");
    EXPECT_FALSE (panel.bodyText.isVisible()) << "the name field takes its place";
    EXPECT_EQ (panel.getNameEditor().getText(), "Warm");
    EXPECT_TRUE (panel.getNameEditor().isVisible());
    EXPECT_EQ (panel.getPreviewButton().getName(), "previewButton");
    EXPECT_EQ (panel.getPreviewButton().getButtonText(), "Preview");
    EXPECT_EQ (panel.okButton.getButtonText(), "SAVE");
    EXPECT_FALSE (panel.getModeButton (KiruMode::Drums).isVisible());

    for (int mode = KiruMode::Bass; mode <= KiruMode::Lead; ++mode)
    {
        EXPECT_TRUE (panel.getModeButton (mode).isVisible()) << mode;
        EXPECT_EQ (panel.getModeButton (mode).getWidth(), 56);
        EXPECT_EQ (panel.getModeButton (mode).getY(), panel.getNameEditor().getBottom() + 10);
    }

    // The name field spans the title row, 10 below it; Preview ends the row, at least 24 high
    // and centred on it, and the title stops 10 before it.
    const auto title = panel.title.getBounds();
    const auto field = panel.getNameEditor().getBounds();
    const auto preview = panel.getPreviewButton().getBounds();
    EXPECT_EQ (field.getX(), title.getX());
    EXPECT_EQ (field.getY(), title.getBottom() + 10);
    EXPECT_EQ (field.getHeight(), 40);
    EXPECT_EQ (preview.getRight(), field.getRight());
    EXPECT_GE (preview.getHeight(), 24);
    EXPECT_EQ (preview.getCentreY(), title.getCentreY());
    EXPECT_EQ (title.getRight() + 10, preview.getX());
    // Both texts must fit their measured width, or they would be cut short or squeezed. The button
    // keeps 60 beyond its text.
    EXPECT_LE (panel.title.getLookAndFeel().getLabelFont (panel.title).getStringWidthFloat ("Save Preset"), (float) title.getWidth());
    EXPECT_LE (TextButtonWithDrawableOnRight::textFont().getStringWidthFloat ("Preview") + 60.0f, (float) preview.getWidth());

    // Each button centred in its third of the name field's width.
    const auto third = (float) field.getWidth() / 3.0f;
    // With a field 300 wide, a third is 100 and the centres lie 50, 150 and 250 from its left
    // edge. The tolerance of 1 absorbs rounding to whole pixels. Adding the column to Bass relies
    // on Bass, Chords and Lead being consecutive.
    for (int column = 0; column < 3; ++column)
        EXPECT_NEAR ((float) panel.getModeButton (KiruMode::Bass + column).getBounds().getCentreX(),
                     (float) field.getX() + third * ((float) column + 0.5f), 1.0f) << column;
}

TEST_F (SavePresetDialogTest, NameEditsReachTheDescription)
{
    open ("Warm");
    auto& editor = content().getNameEditor();
    // The editor announces each change asynchronously.
    editor.setText ("Warm Pad", true);
    runPosted();
    EXPECT_EQ (description(), "Warm Pad");
    // Inserting at the caret takes the path of typed text, unlike setText. The caret goes to the
    // end first so that "!" is appended.
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("!");
    runPosted();
    EXPECT_EQ (description(), "Warm Pad!");
    // Clearing the field must reach the tree too, and not leave the last name behind.
    editor.setText ({}, true);
    runPosted();
    EXPECT_EQ (description(), "");
}

TEST_F (SavePresetDialogTest, ModeButtonsFollowTheDeviceAndNeverLeaveItInDrums)
{
    // expectedMode is the device's mode after the dialog has reacted. It differs from deviceMode
    // only for Drums; Mixer has no button here, so the device stays there and none lights.
    struct Case { const char* name; KiruMode::ModeId deviceMode; KiruMode::ModeId expectedMode; const char* on; };
    const Case cases[] = {
        { "Bass", KiruMode::Bass, KiruMode::Bass, "0100" },
        { "Chords", KiruMode::Chords, KiruMode::Chords, "0010" },
        { "Lead", KiruMode::Lead, KiruMode::Lead, "0001" },
        { "Drums moves to Bass", KiruMode::Drums, KiruMode::Bass, "0100" },
        { "Mixer shows none", KiruMode::Mixer, KiruMode::Mixer, "0000" },
    };

    // One dialog stays open for all the rows, so each row is a change from the mode the previous
    // one left.
    open ("Name");
    for (const auto& c : cases)
    {
        trees.mirror.setActiveMode (c.deviceMode, true);
        runPosted();
        EXPECT_EQ (trees.mirror.getActiveMode(), c.expectedMode) << c.name;
        EXPECT_EQ (buttonsOn(), c.on) << c.name;
    }
}

TEST_F (SavePresetDialogTest, OpeningInDrumsMovesTheDeviceToBass)
{
    // The mode is set before the dialog exists, so the dialog has to act on the mode it finds at
    // opening and not just on later changes.
    trees.mirror.setActiveMode (KiruMode::Drums, true);
    open ("Name");
    runPosted();
    EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Bass);
    EXPECT_EQ (buttonsOn(), "0100");
}

TEST_F (SavePresetDialogTest, PressingAModeButtonSwitchesTheDevice)
{
    open ("Name");
    auto& chords = content().getModeButton (KiruMode::Chords);
    // setState changes the button's state without sending a click, so the switch must come from
    // the button going down.
    chords.setState (juce::Button::buttonDown);
    chords.setState (juce::Button::buttonNormal);
    runPosted();
    EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Chords);
    EXPECT_EQ (buttonsOn(), "0010");

    // Pressing the one that is on changes nothing.
    chords.setState (juce::Button::buttonDown);
    runPosted();
    EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Chords);
    EXPECT_TRUE (chords.getToggleState());
}

TEST_F (SavePresetDialogTest, DisconnectDisablesTheModeButtonsAndReconnectEnablesThem)
{
    open ("Name");
    // The fixture starts connected, so the three steps cover a disconnect, a reconnect and a
    // second disconnect.
    for (bool connected : { false, true, false })
    {
        trees.setConnected (connected);
        runPosted();
        for (int mode = KiruMode::Bass; mode <= KiruMode::Lead; ++mode)
            EXPECT_EQ (content().getModeButton (mode).isEnabled(), connected) << mode;
    }
}

TEST_F (SavePresetDialogTest, PreviewHearsTrueOnlyWhenTheButtonGoesDown)
{
    open ("Name");
    auto& button = content().getPreviewButton();
    // Each call is a real change of state and is reported at once, so four calls give four entries
    // and no posted messages need to run. Only the step to buttonDown gives true.
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonDown);
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonNormal);
    EXPECT_EQ (previews, (std::vector<bool> { false, true, false, false }));
}

TEST_F (SavePresetDialogTest, SaveRunsItsActionThenClosesAsNavigateOutSays)
{
    // viewsAfter includes the root: 1 means the dialog has closed, 2 that it is still on top. The
    // empty string leaves the property out, which closes the dialog just as goBackOnce does.
    struct Case { const char* navigateOut; int viewsAfter; };
    const Case cases[] = { { "", 1 }, { "goBackOnce", 1 }, { "dontGoBack", 2 } };

    for (const auto& c : cases)
    {
        saves = 0;
        open ("Name", "goBackOnce", c.navigateOut);
        content().okButton.onClick();
        clock.tickUntilIdle();
        EXPECT_EQ (saves, 1) << c.navigateOut;
        EXPECT_EQ (controller.getNumViews(), c.viewsAfter) << c.navigateOut;

        // A row that keeps the dialog open is unwound here, so the next open() starts over the
        // root alone and its view count holds.
        while (controller.getNumViews() > 1)
        {
            controller.goBack (false);
            clock.tickUntilIdle();
        }
    }
}

TEST_F (SavePresetDialogTest, CancelGoesBackOnceWhateverNavigateOutFromCancelSays)
{
    // Under "dontGoBack" an obeyed value would leave 2 views, so a count of 1 shows that the
    // property is not followed.
    for (const char* fromCancel : { "goBackOnce", "dontGoBack", "goBackTwice" })
    {
        cancels = 0;
        open ("Name", fromCancel);
        content().cancelButton.onClick();
        clock.tickUntilIdle();
        EXPECT_EQ (cancels, 1) << fromCancel;
        EXPECT_EQ (controller.getNumViews(), 1) << fromCancel;
    }
}

TEST_F (SavePresetDialogTest, ATapOutsideRunsNeitherAction)
{
    open ("Name");
    content().closeContent();
    clock.tickUntilIdle();
    EXPECT_EQ (saves, 0);
    EXPECT_EQ (cancels, 0);
}

TEST_F (SavePresetDialogTest, TheNameFieldDrawsARoundedBackgroundAndNoOutline)
{
    open ("Name");
    auto& editor = content().getNameEditor();
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff414141));

    // The image starts fully transparent, so a pixel that was not drawn has alpha 0.
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        // The block ends the Graphics before the pixels are read, so all drawing has reached the
        // image.
        juce::Graphics g (image);
        SavePresetDialogContent::TextEditorLookAndFeel lookAndFeel;
        lookAndFeel.fillTextEditorBackground (g, 100, 40, editor);
        lookAndFeel.drawTextEditorOutline (g, 100, 40, editor);
    }
    EXPECT_EQ (image.getPixelAt (50, 20), juce::Colour (0xff414141));
    // A square outline would also colour this corner, so the check covers both drawing calls.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner is rounded off";
}
