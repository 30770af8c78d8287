#include "ui/framework/ProgressDialog.h"

#include "ui/framework/ProgressDialogContent.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"

ProgressDialog::ProgressDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setInterceptsMouseClicks (true, false);
    setContent (std::make_unique<ProgressDialogContent> (makeNavigateOutCallback(), descriptor, application, device));

    // The hit test still finds the children that take clicks; these two, as large as the dialog,
    // would have every click, and the dialog none.
    getBackground().setInterceptsMouseClicks (false, false);
    getContent()->setInterceptsMouseClicks (false, false);
}

void ProgressDialog::mouseDown (const juce::MouseEvent&)
{
    if (auto* panel = dynamic_cast<ProgressDialogContent*> (getContent()))
        panel->showWaitHint();
}

namespace
{
    void setProgressMessageForced (juce::ValueTree deviceTree, const juce::String& text)
    {
        KiruDeviceProperties device;
        device.attachExisting (deviceTree);
        device.setProgressMessage (text);
    }
}

void showProgressDialog (ViewController* controller, juce::ValueTree deviceTree, const juce::String& text, int navigateOutIndex)
{
    setProgressMessageForced (deviceTree, text);

    if (controller != nullptr)
        controller->openOverlayAsync (ViewNames::progressDialog, navigateOutIndex);
}

void closeProgressDialog (ViewController& controller, juce::ValueTree deviceTree)
{
    setProgressMessageForced (deviceTree, {});
    controller.closeViewAsync (ViewNames::progressDialog);
}
