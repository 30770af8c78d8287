#pragma once

#include "ui/framework/SolvaneDialog.h"

class ViewController;

/**
    The "Progress Dialog": the busy overlay. Code may close it (canGoBack), the system back request
    never does, and it takes every click itself: a click shows that it closes by itself
    (ProgressDialogContent::showWaitHint). Its text is the device tree's progressMessage.
*/
class ProgressDialog : public SolvaneDialog
{
public:
    ProgressDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    bool canGoBack() const override         { return true; }
    bool blocksBackButton() const override  { return true; }

    void mouseDown (const juce::MouseEvent&) override;
};

/** Sets progressMessage (every listener hears it, even unchanged) and, with a controller, opens the
    "Progress Dialog" over the current view with the NavigateOut of the index. */
void showProgressDialog (ViewController* controller, juce::ValueTree deviceTree, const juce::String& text, int navigateOutIndex);

/** Empties progressMessage the same way, then closes the "Progress Dialog" when it is the top view. */
void closeProgressDialog (ViewController& controller, juce::ValueTree deviceTree);

/** Navigates to the request once no "Progress Dialog" is the top view: at once when none is, else
    when the overlays on top have gone (the one of the work that ended, closing, and one that rose
    over it, such as the device's synchronising message), so that a line about the work is not
    laid over an overlay whose own close then could not reach it. Looks again every 100 ms, at
    most maxWaitMs, then navigates anyway; nothing when the controller has gone, or when the program
    ends first. Message thread. */
void navigateWhenNoProgressIsOnTop (ViewController* controller, juce::ValueTree request, int maxWaitMs = 120000);
