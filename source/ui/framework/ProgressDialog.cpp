/*
 * Shows and closes the busy overlay, and holds back navigation while it is on top. The text
 * travels through the device tree: showProgressDialog and closeProgressDialog write it there, and
 * the panel listens for it. A request made under an overlay waits in a self-deleting timer object
 * until the overlay has gone or the time is up.
 */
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
    // Written before the dialog is opened, so the panel finds the text when it is built. It is
    // written without a controller too.
    setProgressMessageForced (deviceTree, text);

    if (controller != nullptr)
        controller->openOverlayAsync (ViewNames::progressDialog, navigateOutIndex);
}

void closeProgressDialog (ViewController& controller, juce::ValueTree deviceTree)
{
    setProgressMessageForced (deviceTree, {});
    controller.closeViewAsync (ViewNames::progressDialog);
}

namespace
{
    bool isProgressOnTop (const ViewController& controller)
    {
        const auto* top = controller.getCurrentView();
        // No current view counts as no overlay, so navigation goes ahead.
        return top != nullptr && top->getViewProperties().getViewName() == ViewNames::progressDialog;
    }

    /** Looks at the controller's top view until no progress overlay is there, then navigates and
        deletes itself. One still waiting when the program ends goes with the message manager. */
    class WaitingNavigation final : private juce::Timer,
                                    private juce::DeletedAtShutdown
    {
    public:
        WaitingNavigation (ViewController& target, juce::ValueTree line, int maxWaitMs)
            : controller (&target), request (std::move (line)),
              giveUpAt (juce::Time::getMillisecondCounter() + (juce::uint32) maxWaitMs)
        {
            startTimer (lookAgainMs);
        }

    private:
        static constexpr int lookAgainMs = 100;

        void timerCallback() override
        {
            // Keeps waiting only while all three conditions hold. At 100 ms a look, the default
            // limit of 120000 ms allows about 1200 looks.
            if (controller != nullptr && isProgressOnTop (*controller) && juce::Time::getMillisecondCounter() < giveUpAt)
                return;

            stopTimer();
            // Taken into locals because the members are gone after "delete this".
            const juce::Component::SafePointer<ViewController> target = controller;
            const auto descriptor = request;
            delete this;

            // Null when the controller was destroyed during the wait; the request is then dropped.
            if (target != nullptr)
                target->navigateTo (descriptor);
        }

        juce::Component::SafePointer<ViewController> controller;
        juce::ValueTree request;
        juce::uint32 giveUpAt;
    };
}

void navigateWhenNoProgressIsOnTop (ViewController* controller, juce::ValueTree request, int maxWaitMs)
{
    if (controller == nullptr)
        return;

    // A limit of 0 or less means no waiting, even under an overlay.
    if (! isProgressOnTop (*controller) || maxWaitMs <= 0)
        return controller->navigateTo (request);

    // Nobody keeps the pointer: the object deletes itself in timerCallback, or goes at shutdown.
    new WaitingNavigation (*controller, std::move (request), maxWaitMs);
}
