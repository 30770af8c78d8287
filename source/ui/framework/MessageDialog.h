#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "MessageDialog": OK closes it as the request's NavigateOut says; a tap outside does nothing. */
class MessageDialog : public SolvaneDialog
{
public:
    MessageDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
