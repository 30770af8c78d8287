#pragma once

#include "ui/framework/SolvaneDialog.h"

/** "Overwrite Song Dialog": OK closes as NavigateOut says; cancel goes back one view. */
class OverwriteSongDialog : public SolvaneDialog
{
public:
    OverwriteSongDialog (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
