/*
 * Builds the common ground of the settings tests: a sized controller on the given trees, with its
 * views registered by name and its animator on a manual clock. The helpers beside it send a click
 * and read back the view stack.
 */
#include "SettingsTestKit.h"

#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/SettingsViews.h"

namespace settingstest
{
    void click (juce::Component& component)
    {
        mouseDown (component);
        mouseUp (component);
    }

    ManualFrameDriver& setUpController (ViewController& controller, Trees& trees, FirmwareUpdateAccess& access)
    {
        controller.setSize (375, 667);
        controller.setTrees (trees.application, trees.device);
        // The clock belongs to the controller's animator, so the returned reference must not be
        // used after the controller is gone.
        auto& clock = controller.getAnimator().useManualClock();
        controller.registerView ({
            { "Page", ViewController::factoryFor<SolvaneFullView>() },
            { "Back", ViewController::factoryFor<SolvaneFullViewWithBack>() },
            { ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>() },
        });
        registerSettingsViews (controller, access);
        return clock;
    }

    juce::StringArray stackNames (const ViewController& controller)
    {
        juce::StringArray names;

        // Index 0 is the bottom view, so the last name is the one on top.
        for (int i = 0; i < controller.getNumViews(); ++i)
            names.add (controller.getView (i)->getViewProperties().getViewName());

        return names;
    }
}
