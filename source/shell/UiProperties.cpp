#include "shell/UiProperties.h"

UiProperties::UiProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void UiProperties::setSearchText (const juce::String& text, bool notifySelf)  { setString (text, Ids::searchText, notifySelf); }
void UiProperties::setFilterText (const juce::String& text, bool notifySelf)  { setString (text, Ids::filterText, notifySelf); }
juce::String UiProperties::getFilterText() const                              { return getString (Ids::filterText); }

void UiProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Ids::searchText)
    {
        if (onSearchTextChanged)
            onSearchTextChanged (getString (Ids::searchText));
    }
    else if (property == Ids::filterText)
    {
        if (onFilterTextChanged)
            onFilterTextChanged (getString (Ids::filterText));
    }
    else if (property == Ids::bluetoothButtonClicked)
    {
        if (onBluetoothButtonClicked)
            onBluetoothButtonClicked();
    }
}

void UiProperties::initialiseNewTree()
{
    toggleBool (Ids::bluetoothButtonClicked, false);
    setString ({}, Ids::searchText, false);
    setString ({}, Ids::filterText, false);
}
