#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The "Part Settings" menu of the active part, closed as its NavigateOut says. Its two actions
    open the quantization and mix dialogs over it with "goBackTwice", so closing one closes both. */
class PartSettingsDialog : public SolvaneDialog
{
public:
    PartSettingsDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    void openQuantizationSettings();
    void openAudioSettings();

private:
    void openOver (const juce::String& viewName);
};
