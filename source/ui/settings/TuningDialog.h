#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Edit Key" dialog: the key and scale of the song its request names, closed as its NavigateOut says. */
class TuningDialog : public SolvaneDialog
{
public:
    TuningDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
