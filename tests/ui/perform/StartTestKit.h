#pragma once

#include "PerformTestKit.h"

#include "firmware/FirmwareUpdateProperties.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/ViewController.h"
#include "ui/perform/SliderView.h"

#include <gtest/gtest.h>

/** The start view and the first-run steps under a view controller on manual clocks. */
namespace starttest
{
    /** The firmware service as the steps see it, answering what the test sets. */
    struct FakeFirmwareUpdates : public FirmwareUpdateAccess
    {
        bool threadRunning = false;
        bool newerListed = false;
        bool acceptRequests = true;
        mutable juce::StringArray askedVersions;
        std::vector<FirmwareUpdateRequest> requests;

        bool isUpdateThreadRunning() const override     { return threadRunning; }

        bool isNewerThanInstalled (const juce::String& installedVersion) const override
        {
            askedVersions.add (installedVersion);
            return newerListed;
        }

        bool startRequest (const FirmwareUpdateRequest& request) override
        {
            requests.push_back (request);
            return acceptRequests;
        }
    };

    /** A plain page standing in for a library page: a name and a colour. */
    class StandInPage : public SolvaneFullView
    {
    public:
        using SolvaneFullView::SolvaneFullView;

        void paintContent (juce::Graphics& g) override;
    };

    /** The perform page's trees with the firmware state the device instance adds. */
    struct Trees : public performtest::Trees
    {
        FirmwareUpdateProperties firmware;
        int infoPulses = 0;
        std::vector<bool> pulsedValues;

        Trees();
    };

    /** A view controller of the given size with the start view ("Slider", PLAY the perform page,
        stand-ins for PRESETS and SAMPLE), the three steps and the progress dialog registered. */
    class StartViewTest : public testing::Test
    {
    protected:
        StartViewTest();
        ~StartViewTest() override;

        /** Runs the transitions' frames until they are done. */
        void settle()                               { clock.tickUntilIdle(); }
        void openHome (const juce::String& name);
        juce::StringArray stackNames() const;
        /** The start view on top of the stack, else null. */
        SliderView* topSliderView() const;
        /** From now on "Slider" builds start views that take themselves for on screen: a bare
            test display has no window manager to put a window on. */
        void showOnScreen();

        Trees trees;
        FakeFirmwareUpdates firmwareUpdates;
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };
}
