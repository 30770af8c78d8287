#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Delete Dialog": its DeleteDialogContent's OK closes it as the request's NavigateOut says
    ("goBackTwice" also closes the action sheet under it); CANCEL goes back once. */
class DeleteDialog : public SolvaneDialog
{
public:
    DeleteDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
