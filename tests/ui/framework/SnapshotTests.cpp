#include "ViewTestKit.h"

#include "support/TestHelpers.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/widgets/ModeButtonWithLabel.h"
#include "ui/framework/widgets/SettingsToggleButton.h"

/**
    Pictures of the framework's views at 375 x 667, compared with the goldens in tests/golden/ui.
    Every rendering is also written to the build folder (snapshots/) for a person to look at.
    SOLVANE_UPDATE_GOLDENS=1 rewrites the goldens instead of comparing.

    Machines differ a little in antialiasing and glyph rasterising, so a pixel counts as different
    only when a channel differs by more than 48, and up to 1.5 % of the pixels may differ.
*/
namespace
{
    using namespace viewtest;

    constexpr int channelTolerance = 48;
    constexpr double differingShareAllowed = 0.015;

    juce::File goldenFile (const juce::String& name)
    {
        return juce::File (SOLVANE_TESTS_DIR).getChildFile ("golden/ui").getChildFile (name + ".png");
    }

    juce::File snapshotFile (const juce::String& name)
    {
        return juce::File (SOLVANE_SNAPSHOT_DIR).getChildFile (name + ".png");
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    /** The share of pixels that differ beyond the tolerance; 1 when the sizes differ. */
    double differingShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 1.0;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        juce::int64 differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);

                if (std::abs (ca.getRed() - cb.getRed()) > channelTolerance
                     || std::abs (ca.getGreen() - cb.getGreen()) > channelTolerance
                     || std::abs (ca.getBlue() - cb.getBlue()) > channelTolerance)
                    ++differing;
            }

        return (double) differing / (double) (a.getWidth() * a.getHeight());
    }

    void checkAgainstGolden (const juce::String& name, juce::Component& component)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                               .convertedToFormat (juce::Image::RGB);
        ASSERT_EQ (image.getWidth(), 375);
        ASSERT_EQ (image.getHeight(), 667);
        ASSERT_TRUE (writePng (image, snapshotFile (name)));

        const auto golden = goldenFile (name);

        if (juce::SystemStats::getEnvironmentVariable ("SOLVANE_UPDATE_GOLDENS", {}) == "1")
        {
            ASSERT_TRUE (writePng (image, golden));
            return;
        }

        ASSERT_TRUE (golden.existsAsFile()) << "no golden " << golden.getFullPathName() << ": run with SOLVANE_UPDATE_GOLDENS=1";
        const auto expected = juce::ImageFileFormat::loadFrom (golden).convertedToFormat (juce::Image::RGB);
        const auto share = differingShare (image, expected);
        EXPECT_LE (share, differingShareAllowed) << name << ": " << share * 100.0 << " % of the pixels differ; see "
                                                 << snapshotFile (name).getFullPathName();
    }

    /** A screen with a back button and some text of its own, as the settings pages look. */
    class TitledBackView : public SolvaneFullViewWithBack
    {
    public:
        using SolvaneFullViewWithBack::SolvaneFullViewWithBack;

        void paintContent (juce::Graphics& g) override
        {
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

    const std::function<void()> ok = [] {}, cancel = [] {};
    SolvaneViewProperties request (ViewNames::okCancelDialog, true);
    OkCancelDialogContext context;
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
    showProgressDialog (&controller, trees.device, "Copying presets to the device,\nplease wait", SolvaneViewProperties::goBackOnce);
    settle();

    checkAgainstGolden ("progress_dialog_two_lines", controller);
}

TEST (Snapshot, ModeButtonRowWithOneSelected)
{
    Page page;
    std::vector<std::unique_ptr<ModeButtonWithLabel>> buttons;

    for (int mode = 0; mode < 4; ++mode)
    {
        auto button = std::make_unique<ModeButtonWithLabel> (mode, nullptr, nullptr);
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
    pending.setState (true);
    pending.setPendingFor (60000);

    int x = 60;
    for (auto* toggle : { &off, &on, &pending })
    {
        toggle->setBounds (x, 318, 50, 30);
        page.addAndMakeVisible (*toggle);
        x += 100;
    }

    checkAgainstGolden ("settings_toggle_off_on_pending", page);
}
