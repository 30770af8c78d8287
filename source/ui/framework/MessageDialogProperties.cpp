#include "ui/framework/MessageDialogProperties.h"

MessageDialogProperties::MessageDialogProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void MessageDialogProperties::initialiseNewTree()
{
    setString ({}, Ids::MessageProperty, false);
    setString (dialogTypes[message], Ids::DialogTypeProperty, false);
}

void MessageDialogProperties::setMessage (const juce::String& text)      { setString (text, Ids::MessageProperty, false); }
juce::String MessageDialogProperties::getMessage() const                 { return getString (Ids::MessageProperty); }
juce::String MessageDialogProperties::getCustomHeader() const            { return getString (Ids::CustomHeaderProperty); }

void MessageDialogProperties::setCustomHeader (const juce::String& header)
{
    setString (dialogTypes[custom], Ids::DialogTypeProperty, false);
    setString (header, Ids::CustomHeaderProperty, false);
}

void MessageDialogProperties::setDialogType (DialogType dialogType)
{
    setString (dialogTypes[(int) dialogType], Ids::DialogTypeProperty, true);
}

int MessageDialogProperties::getDialogTypeIndex() const
{
    return juce::jmax (0, dialogTypes.indexOf (getString (Ids::DialogTypeProperty), false));
}
