#include "device/KiruDeviceProperties.h"

KiruDeviceProperties::KiruDeviceProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void KiruDeviceProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree == tree)
        activeMode.dispatch (property, onActiveMode)
            || progressMessage.dispatch (property, onProgressMessage);
}
