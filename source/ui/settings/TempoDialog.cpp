#include "ui/settings/TempoDialog.h"

#include "ui/settings/TempoDialogContent.h"

TempoDialog::TempoDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree)
    : SolvaneDialog (descriptor, applicationTree, deviceTree)
{
    setContent (std::make_unique<TempoDialogContent> (makeNavigateOutCallback(), descriptor, applicationTree, deviceTree));
}
