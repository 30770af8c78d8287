#pragma once

#include "ui/framework/SolvaneDialog.h"

/** "Share Song": the share panel; it closes as its NavigateOut says. */
class ShareDialog : public SolvaneDialog
{
public:
    ShareDialog (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
