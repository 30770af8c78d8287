#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Song List Actions" dialog: the song sheet, closed as the request's NavigateOut says. */
class SongLibraryTileListActionsDialog : public SolvaneDialog
{
public:
    SongLibraryTileListActionsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
