#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Audio Settings" dialog: the active part's mix, closed as its NavigateOut says. */
class AudioSettingsDialog : public SolvaneDialog
{
public:
    AudioSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
