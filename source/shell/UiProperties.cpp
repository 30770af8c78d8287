/*
 * Ties the tree's three properties to their callbacks through TreeProperty, and writes their first
 * values without notifying this wrapper itself when a new tree is set up.
 */
#include "shell/UiProperties.h"

UiProperties::UiProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void UiProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    searchText.dispatch (property, onSearchTextChanged)
        || filterText.dispatch (property, onFilterTextChanged)
        || bluetoothButtonClicked.dispatch (property, onBluetoothButtonClicked);
}

void UiProperties::initialiseNewTree()
{
    bluetoothButtonClicked.toggle (false);
    searchText.writeDefault (false);
    filterText.writeDefault (false);
}
