/*
 * Renders views, dialogs and widgets in a fixed state and compares each with its stored picture.
 * Screens go through the controller: a request is filled, navigated to and settled, so the picture
 * shows the end of the transition and not a frame of it. Widgets need no controller and sit on a
 * plain black page. The local checkAgainstGolden gives each picture the same group and output
 * folder.
 */
#include "ViewTestKit.h"

#include "support/GoldenImages.h"
#include "support/TestHelpers.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/widgets/ModeButtonWithLabel.h"
#include "ui/framework/widgets/SettingsToggleButton.h"

/** Pictures of the framework's views at 375 x 667, compared with the goldens in tests/golden/ui
    (support/GoldenImages.h); every rendering is also written to the build folder (snapshots/). */
namespace
{
    using namespace viewtest;

    void checkAgainstGolden (const juce::String& name, juce::Component& component)
    {
        test::checkAgainstGolden ("ui", name, component, juce::File (SOLVANE_SNAPSHOT_DIR));
    }

    /** A screen with a back button and some text of its own, as the settings pages look. */
    class TitledBackView : public SolvaneFullViewWithBack
    {
    public:
        using SolvaneFullViewWithBack::SolvaneFullViewWithBack;

        void paintContent (juce::Graphics& g) override
        {
            // Fixed text and a plain card, as wide as the view less 20 on each side, keep the
            // picture independent of any real settings page.
            g.setColour (juce::Colours::white);
            g.setFont (makeBoldFont (26.0f));
            g.drawText ("Settings", 0, 14, getWidth(), 28, juce::Justification::centred);
            g.setColour (juce::Colour (0xff323232));
            g.fillRoundedRectangle (20.0f, 80.0f, (float) getWidth() - 40.0f, 120.0f, 12.0f);
        }
    };

    /** A black 375 x 667 page to put widgets on. */
    class Page : public juce::Component
    {
    public:
        // Being opaque promises that paint covers every pixel, which fillAll keeps.
        Page()                                  { setSize (375, 667); setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    class Snapshots : public ControllerTest
    {
    protected:
        Snapshots()
        {
            controller.registerView ("Titled", ViewController::factoryFor<TitledBackView>());
        }
    };
}

TEST_F (Snapshots, FullViewWithBackAndOkCancelPanel)
{
    controller.navigateHome ("Root");
    openAndSettle ("Titled", SolvaneViewProperties::easeLeft);

    // The dialog gets pointers to these functions, so they have to be alive whenever a button
    // could be pressed; here nothing is pressed.
    const std::function<void()> ok = [] {}, cancel = [] {};
    SolvaneViewProperties request (ViewNames::okCancelDialog, true);
    OkCancelDialogContext context;
    // The context writes into the request's own tree, so the title, text and functions travel with
    // it to navigateTo. It has to be attached before anything is set.
    context.attachOrCreate (request.getTree());
    context.setTitle ("Update Available");
    context.setDescription ("Install the newest firmware now?");
    context.setOkFunction (&ok);
    context.setCancelFunction (&cancel);
    controller.navigateTo (request.getTree());
    settle();

    checkAgainstGolden ("back_view_with_ok_cancel", controller);
}

TEST_F (Snapshots, ErrorMessageDialog)
{
    controller.navigateHome ("Root");
    SolvaneViewProperties request (ViewNames::messageDialog, true);
    MessageDialogProperties message;
    // The type and the message are stored in the request's tree as well, so they must be set
    // before the navigation.
    message.attachOrCreate (request.getTree());
    message.setDialogType (MessageDialogProperties::error);
    message.setMessage ("The preset could not be copied to the device. Check the cable and try again.");
    controller.navigateTo (request.getTree());
    settle();

    checkAgainstGolden ("message_dialog_error", controller);
}

TEST_F (Snapshots, ProgressDialogWithTwoLines)
{
    controller.navigateHome ("Root");
    // The line break in the text is what makes the two lines.
    showProgressDialog (&controller, trees.device, "Copying presets to the device,\nplease wait", SolvaneViewProperties::goBackOnce);
    settle();

    checkAgainstGolden ("progress_dialog_two_lines", controller);
}

// GoogleTest does not let one suite mix TEST and TEST_F, so the widget tests use the suite
// Snapshot beside the fixture Snapshots.
TEST (Snapshot, ModeButtonRowWithOneSelected)
{
    // Declared before the buttons, the page is destroyed after them, so each button can still take
    // itself off its parent.
    Page page;
    std::vector<std::unique_ptr<ModeButtonWithLabel>> buttons;

    for (int mode = 0; mode < 4; ++mode)
    {
        auto button = std::make_unique<ModeButtonWithLabel> (mode, nullptr, nullptr);
        // The row starts at 18 with steps of 86 for widths of 80: x is 18, 104, 190 and 276, with
        // gaps of 6, and the last button ends at 356.
        button->setBounds (18 + mode * 86, 300, 80, 80);
        page.addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    buttons[2]->setSelected (true);
    checkAgainstGolden ("mode_buttons_chords_selected", page);
}

TEST (Snapshot, SettingsToggleOffOnAndPending)
{
    Page page;
    SettingsToggleButton off, on, pending;
    on.setState (true);
    // The pending toggle is on as well, so it differs from the one before it by the pending look
    // alone.
    pending.setState (true);
    // The long time keeps the toggle pending until the picture is taken.
    pending.setPendingFor (60000);

    int x = 60;
    // The toggles stand at x 60, 160 and 260, in the order of the golden's name.
    for (auto* toggle : { &off, &on, &pending })
    {
        toggle->setBounds (x, 318, 50, 30);
        page.addAndMakeVisible (*toggle);
        x += 100;
    }

    checkAgainstGolden ("settings_toggle_off_on_pending", page);
}
