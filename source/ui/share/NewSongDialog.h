#pragma once

#include "ui/framework/SolvaneDialog.h"

/** "New Song Dialog": OK closes as NavigateOut says; cancel takes off this dialog alone once the
    current message has been handled. */
class NewSongDialog : public SolvaneDialog
{
public:
    NewSongDialog (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
