#include "ui/framework/MessageDialogProperties.h"

MessageDialogProperties::MessageDialogProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void MessageDialogProperties::initialiseNewTree()
{
    messageText.writeDefault (false);
    dialogType.writeDefault (false);
}

void MessageDialogProperties::setCustomHeader (const juce::String& header)
{
    dialogType.set (dialogTypes[custom], false);
    customHeader.set (header, false);
}

void MessageDialogProperties::setDialogType (DialogType newType)
{
    dialogType.set (dialogTypes[(int) newType], true);
}

int MessageDialogProperties::getDialogTypeIndex() const
{
    return juce::jmax (0, dialogTypes.indexOf (dialogType.get(), false));
}
