/*
 * Builds the fixture the start view tests share: device trees with firmware state, a view
 * controller with the start views registered, and helpers that navigate and read the view stack.
 * The constructor registers factories and opens nothing; a test calls openHome, which navigates
 * and then runs the transition's frames to the end. showOnScreen registers another factory for the
 * start view, so it has to come before the openHome that should use it.
 */
#include "StartTestKit.h"

#include "ui/framework/ProgressDialog.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/StartViews.h"

namespace starttest
{
    void StandInPage::paintContent (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff2a2a3a));
        g.fillRoundedRectangle (getLocalBounds().reduced (24).toFloat(), 16.0f);
        g.setColour (juce::Colours::white);
        g.setFont (makeBoldFont (26.0f));
        g.drawText (viewProperties.getViewName(), getLocalBounds(), juce::Justification::centred);
    }

    Trees::Trees()
    {
        // The firmware state is tied to the device tree before the callback is set and listening
        // starts, so attaching counts no pulse.
        firmware.attachOrCreate (device);
        firmware.onUpdateInfoDownloadedChanged = [this] (bool value)
        {
            ++infoPulses;
            pulsedValues.push_back (value);
        };
        firmware.setListening (true);
    }

    StartViewTest::StartViewTest()
    {
        SliderView::resetFirmwareCheckForTests();
        controller.setSize (375, 667);
        controller.setTrees (trees.application, trees.device);
        registerStartViews (controller, firmwareUpdates, ViewController::factoryFor<StandInPage>(),
                            ViewController::factoryFor<StandInPage>());
        controller.registerView (ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>());
    }

    StartViewTest::~StartViewTest()
    {
        // Clears the views in the destructor body, while the trees and firmwareUpdates they were
        // built on still exist.
        controller.clearViews();
    }

    void StartViewTest::openHome (const juce::String& name)
    {
        // navigateHome starts a transition on the manual clock, so without settle the stack would
        // be read halfway through it.
        controller.navigateHome (name);
        settle();
    }

    juce::StringArray StartViewTest::stackNames() const
    {
        juce::StringArray names;

        for (int i = 0; i < controller.getNumViews(); ++i)
            names.add (controller.getView (i)->getViewProperties().getViewName());

        return names;
    }

    SliderView* StartViewTest::topSliderView() const
    {
        return dynamic_cast<SliderView*> (controller.getCurrentView());
    }

    namespace
    {
        class StartViewOnScreen : public SliderView
        {
        public:
            using SliderView::SliderView;

        protected:
            bool isOnScreen() const override    { return true; }
        };
    }

    void StartViewTest::showOnScreen()
    {
        controller.registerView (ViewNames::slider,
            [] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
            {
                return std::make_unique<StartViewOnScreen> (std::move (descriptor), std::move (application), std::move (device),
                                                            SliderView::PageFactories { ViewController::factoryFor<StandInPage>(),
                                                                                        ViewController::factoryFor<StandInPage>(),
                                                                                        ViewController::factoryFor<StandInPage>() });
            });
    }
}
