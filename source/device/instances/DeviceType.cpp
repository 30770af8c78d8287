/*
 * Passes a changed Name on to onNameChanged, when that is set, but only for a tree of the device
 * type's own type.
 */
#include "device/instances/DeviceType.h"

DeviceType::DeviceType()
    : ValueTreeWrapper (Ids::treeType)
{
}

void DeviceType::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (isDeviceTypeTree (changedTree) && property == Ids::Name && onNameChanged)
        onNameChanged (changedTree[Ids::Name].toString());
}

bool isDeviceTypeTree (const juce::ValueTree& tree)
{
    return tree.hasType (DeviceType::Ids::treeType);
}
