#include "ui/settings/TuningDialog.h"

#include "ui/settings/TuningDialogContent.h"

TuningDialog::TuningDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<TuningDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree, deviceTree));
}
