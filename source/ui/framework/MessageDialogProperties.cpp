/*
 * Reads and writes the message, type and header of a message dialog, and builds ready-made
 * requests for one. The type is stored as text, so the enum values must match the order of
 * dialogTypes.
 */
#include "ui/framework/MessageDialogProperties.h"

#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"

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
    // Also switches the type, since the header is the title only for "custom".
    dialogType.set (dialogTypes[custom], false);
    customHeader.set (header, false);
}

void MessageDialogProperties::setDialogType (DialogType newType)
{
    dialogType.set (dialogTypes[(int) newType], true);
}

int MessageDialogProperties::getDialogTypeIndex() const
{
    // The match is case-sensitive: "Error" gives -1, which becomes 0, the plain message.
    return juce::jmax (0, dialogTypes.indexOf (dialogType.get(), false));
}

juce::ValueTree MessageDialogProperties::makeErrorRequest (const juce::String& text)
{
    return makeRequest (text, error);
}

juce::ValueTree MessageDialogProperties::makeRequest (const juce::String& text, DialogType type)
{
    SolvaneViewProperties request (ViewNames::messageDialog, true);
    request.setNavigateOut (SolvaneViewProperties::goBackOnce);

    MessageDialogProperties message;
    // Attached first, so that the setters write into the request's own tree.
    message.attachOrCreate (request.getTree());
    message.setDialogType (type);
    message.setMessage (text);
    return request.getTree();
}
