#pragma once

#include "ui/framework/SolvaneDialog.h"

#include <functional>

/** The "Ok/Cancel Dialog": OK closes it as NavigateOut says, cancel as NavigateOutFromCancel says. */
class OkCancelDialogWithContext : public SolvaneDialog
{
public:
    OkCancelDialogWithContext (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};

/** An "Ok/Cancel Dialog" request with its context: the texts, the addresses of the two actions
    (which must live until navigateTo has returned; a null one offers no button) and the two
    closes (navigateOutFromCancel below 0 leaves the dialog's default). */
juce::ValueTree makeOkCancelRequest (const juce::String& title, const juce::String& description,
                                     const juce::String& okText, const std::function<void()>* okAction,
                                     const juce::String& cancelText, const std::function<void()>* cancelAction,
                                     int navigateOut, int navigateOutFromCancel = -1, bool transparent = true);
