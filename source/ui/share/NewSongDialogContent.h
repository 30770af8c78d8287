#pragma once

#include "ui/framework/SolvaneOkCancelDialogContent.h"

/**
    "New Song": asked before a library song replaces the unsaved song on the device. SEND TO KIRU
    opens a message "Unsupported operation!!!" over this dialog, which stays; CANCEL and the close
    action run the wrapper's cancel.
*/
class NewSongDialogContent : public SolvaneOkCancelDialogContent
{
public:
    NewSongDialogContent (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                          std::function<void()> okCallback, std::function<void()> cancelCallback);
};
