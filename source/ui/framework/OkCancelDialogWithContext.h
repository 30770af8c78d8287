#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Ok/Cancel Dialog": OK closes it as NavigateOut says, cancel as NavigateOutFromCancel says. */
class OkCancelDialogWithContext : public SolvaneDialog
{
public:
    OkCancelDialogWithContext (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
