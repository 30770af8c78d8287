/*
 * Opens each information page and the pending screen over a root view, then checks the heading's
 * layout, the way back and the look. The fixture registers the four pages under their names, and
 * openOverRoot rebuilds the stack from nothing, so each page starts from the same state whatever
 * the one before left behind. The layout tests compare exact bounds, and the last test compares
 * pictures at two window sizes.
 */
#include "ViewTestKit.h"

#include "support/GoldenImages.h"
#include "ui/framework/PendingView.h"
#include "ui/framework/TutorialsView.h"
#include "ui/framework/UserSettingsView.h"
#include "ui/framework/WhatsNewView.h"

/** The explore page's information pages and the stand-in of screens not built yet. */
namespace
{
    using namespace viewtest;

    class InfoViews : public ControllerTest
    {
    protected:
        InfoViews()
        {
            controller.registerView ({
                { ViewNames::whatsNew,      ViewController::factoryFor<WhatsNewView>() },
                { ViewNames::tutorials,     ViewController::factoryFor<TutorialsView>() },
                { ViewNames::userSettings,  ViewController::factoryFor<UserSettingsView>() },
                { "Edit Tempo",             ViewController::factoryFor<PendingView>() },
            });
        }

        HeadingView& openOverRoot (const juce::String& name)
        {
            controller.clearViews();
            controller.navigateHome ("Root");
            openAndSettle (name, SolvaneViewProperties::easeLeft);
            auto* view = dynamic_cast<HeadingView*> (controller.getCurrentView());
            EXPECT_NE (view, nullptr) << name;
            return *view;
        }
    };

    const char* const pageNames[] = { ViewNames::whatsNew, ViewNames::tutorials, ViewNames::userSettings, "Edit Tempo" };
}

TEST_F (InfoViews, HeadingReadsTheNameAcrossTheTopFifthUnderAClickableBackButton)
{
    for (const auto* name : pageNames)
    {
        auto& view = openOverRoot (name);
        EXPECT_EQ (view.getName(), name);
        EXPECT_EQ (view.getHeading().getText(), name);
        // At 375 x 667 the heading is inset by 39 on both sides, 375 - 78 = 297, and takes a fifth
        // of the height, 667 / 5 = 133.
        EXPECT_EQ (view.getHeading().getBounds(), juce::Rectangle<int> (39, 0, 297, 133)) << name;
        EXPECT_FALSE (view.getHeading().getBounds().intersects (view.getComponentAt (20, 28)->getBounds()))
            << name << ": the heading is clear of the back button's column";
        EXPECT_TRUE (view.canGoBack());

        // A click in the back button's corner reaches the button.
        const auto backCentre = SolvaneFullViewWithBack::backButtonBounds (375, 667).getCentre();
        // The lookup returns the topmost component at the point, so a heading lying over the
        // button would be found here instead.
        auto* hit = view.getComponentAt (backCentre);
        ASSERT_NE (hit, nullptr);
        EXPECT_EQ (hit->getName(), "back") << name;

        // Going back deletes the page, so view must not be used after the press has settled.
        press (*dynamic_cast<juce::Button*> (hit));
        settle();
        EXPECT_EQ (stackNames().joinIntoString (","), "Root") << name;
    }
}

TEST_F (InfoViews, HeadingOfAShortView)
{
    auto& view = openOverRoot (ViewNames::tutorials);
    view.setSize (200, 4);
    // A fifth of 4 rounds down to 0, while the width still loses both insets: 200 - 78 = 122.
    EXPECT_EQ (view.getHeading().getBounds(), juce::Rectangle<int> (39, 0, 122, 0));
    view.setSize (975, 665);
    EXPECT_EQ (view.getHeading().getBounds(), juce::Rectangle<int> (39, 0, 897, 133));
    view.setSize (60, 665);
    // An inset of 39 on both sides would need 78, more than 60, so it shrinks to half the width,
    // 30, and leaves a width of 0 instead of a negative one.
    EXPECT_EQ (view.getHeading().getBounds(), juce::Rectangle<int> (30, 0, 0, 133)) << "never wider than the view";
}

TEST_F (InfoViews, Snapshots)
{
    const std::pair<const char*, const char*> pages[] = {
        { ViewNames::whatsNew, "whats_new" }, { ViewNames::tutorials, "tutorials" },
        { ViewNames::userSettings, "user_settings" }, { "Edit Tempo", "pending_view" },
    };

    for (const auto& [name, file] : pages)
    {
        for (const auto& [width, height] : { std::pair { 375, 667 }, std::pair { 975, 665 } })
        {
            // The size is set before the page opens, so the page is laid out for it from the
            // start.
            controller.setSize (width, height);
            openOverRoot (name);
            // The size is part of the name, as in whats_new_375x667, so four pages at two sizes
            // have eight goldens.
            test::checkAgainstGolden ("ui", juce::String (file) + "_" + juce::String (width) + "x" + juce::String (height),
                                      controller, juce::File (SOLVANE_SNAPSHOT_DIR), { width, height });
        }
    }
}
