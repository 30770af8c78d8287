#pragma once

#include "ui/framework/MessageDialog.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"

#include <gtest/gtest.h>

#include <map>

/** Small views and a view controller with a manual animation clock, for the framework's tests. */
namespace viewtest
{
    /** How often each named view was told about its navigation, and how many exist. */
    struct Counters
    {
        std::map<juce::String, int> navigateIn, navigateInFinished, alive;
    };

    template <typename Base>
    class CountingView : public Base
    {
    public:
        CountingView (Counters& c, juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
            : Base (d, a, v), counters (c), name (this->viewProperties.getViewName())
        {
            ++counters.alive[name];
        }

        ~CountingView() override   { --counters.alive[name]; }

        void onNavigateIn() override            { ++counters.navigateIn[name]; }
        void onNavigateInFinished() override    { ++counters.navigateInFinished[name]; }

    private:
        Counters& counters;
        const juce::String name;
    };

    /** A plain panel filling the lower half of its dialog. */
    class HalfPanel : public SolvaneDialogContent
    {
    public:
        using SolvaneDialogContent::SolvaneDialogContent;
        float getHeightRatio() override     { return 0.5f; }
        int closings = 0;
        void onDialogClosing() override     { ++closings; }
    };

    class PanelDialog : public SolvaneDialog
    {
    public:
        PanelDialog (Counters& c, juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
            : SolvaneDialog (d, a, v), counters (c), name (viewProperties.getViewName())
        {
            ++counters.alive[name];
            setContent (std::make_unique<HalfPanel> (makeNavigateOutCallback(), d, a, v));
        }

        ~PanelDialog() override    { --counters.alive[name]; }

        void onNavigateIn() override            { ++counters.navigateIn[name]; }
        void onNavigateInFinished() override    { ++counters.navigateInFinished[name]; }

        HalfPanel& panel()          { return *static_cast<HalfPanel*> (getContent()); }

    private:
        Counters& counters;
        const juce::String name;
    };

    /** The application and device trees as a device type holds them. */
    struct Trees
    {
        juce::ValueTree application { "PelundType" };
        juce::ValueTree device { "PelundType" };

        Trees()
        {
            application.appendChild (juce::ValueTree ("KiruAppProperties"), nullptr);
            device.appendChild (juce::ValueTree ("CommProperties"), nullptr);
            device.appendChild (juce::ValueTree ("Kiru"), nullptr);
        }
    };

    /** A 375 x 667 controller whose transitions run on a manual clock. Views registered:
        "Root" and "Root2" (full views), "Back" and "Back2" (views with a back button), "Panel" and
        "Panel2" (dialogs with a half-height panel), and the real message, ok/cancel and progress
        dialogs. */
    class ControllerTest : public testing::Test
    {
    protected:
        ControllerTest()
        {
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);

            const auto full = [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
                { return std::make_unique<CountingView<SolvaneFullView>> (counters, d, a, v); };
            const auto back = [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
                { return std::make_unique<CountingView<SolvaneFullViewWithBack>> (counters, d, a, v); };
            const auto panel = [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
                { return std::make_unique<PanelDialog> (counters, d, a, v); };

            controller.registerView ({
                { "Root", full }, { "Root2", full }, { "Back", back }, { "Back2", back }, { "Panel", panel }, { "Panel2", panel },
                { ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>() },
                { ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>() },
                { ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>() },
            });
        }

        /** Runs frames until the animator is idle; returns how many. */
        int settle()                        { return clock.tickUntilIdle(); }

        void open (const juce::String& name, int transition, bool transparent = false, bool home = false)
        {
            SolvaneViewProperties properties (name, transition, transparent);
            properties.setHome (home);
            controller.navigateTo (properties.getTree());
        }

        void openAndSettle (const juce::String& name, int transition, bool transparent = false)
        {
            open (name, transition, transparent);
            settle();
        }

        juce::StringArray stackNames() const
        {
            juce::StringArray names;

            for (int i = 0; i < controller.getNumViews(); ++i)
                names.add (controller.getView (i)->getViewProperties().getViewName());

            return names;
        }

        Trees trees;
        Counters counters;
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };

    /** Clicks a component as a user would: mouse down and up at a point of its own. */
    void click (juce::Component& component, juce::Point<int> localPoint);
    /** Clicks a point of root as a user would: the component root's hit test finds there (the
        deepest one that takes clicks) gets the mouse down and up. */
    void clickAt (juce::Component& root, juce::Point<int> rootPoint);
    /** Clicks a button through its own click path. */
    void press (juce::Button& button);
}
