#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Preset List Actions" dialog: the preset sheet, closed as the request's NavigateOut says. */
class PresetLibraryTileListActionsDialog : public SolvaneDialog
{
public:
    PresetLibraryTileListActionsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
