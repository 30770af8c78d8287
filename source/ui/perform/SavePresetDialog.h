#pragma once

#include "ui/framework/OkCancelDialogWithContext.h"

/**
    The "Save Preset Dialog": an "Ok/Cancel Dialog" whose panel is a SavePresetDialogContent.
    After SAVE it closes as NavigateOut says (back once when missing); after CANCEL it goes back
    one view, whatever NavigateOutFromCancel says.
*/
class SavePresetDialog : public OkCancelDialogWithContext
{
public:
    SavePresetDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
