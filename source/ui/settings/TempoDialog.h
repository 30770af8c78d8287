#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Edit Tempo" dialog: the tempo of the song its request names, closed as its NavigateOut says. */
class TempoDialog : public SolvaneDialog
{
public:
    TempoDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
