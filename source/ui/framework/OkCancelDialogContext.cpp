#include "ui/framework/OkCancelDialogContext.h"

#include "ui/model/ObjectProperty.h"

OkCancelDialogContext::OkCancelDialogContext()
    : ValueTreeWrapper (Ids::treeType)
{
}

void OkCancelDialogContext::initialiseNewTree()
{
    setTitle ({});
    setDescription ({});
    setOkButtonText ("OK");
    setCancelButtonText ("CANCEL");
}

void OkCancelDialogContext::setTitle (const juce::String& text)             { setString (text, Ids::title, false); }
void OkCancelDialogContext::setDescription (const juce::String& text)       { setString (text, Ids::description, false); }
void OkCancelDialogContext::setOkButtonText (const juce::String& text)      { setString (text, Ids::okButtonText, false); }
void OkCancelDialogContext::setCancelButtonText (const juce::String& text)  { setString (text, Ids::cancelButtonText, false); }

juce::String OkCancelDialogContext::getTitle() const             { return getString (Ids::title); }
juce::String OkCancelDialogContext::getDescription() const       { return getString (Ids::description); }
juce::String OkCancelDialogContext::getOkButtonText() const      { return getString (Ids::okButtonText); }
juce::String OkCancelDialogContext::getCancelButtonText() const  { return getString (Ids::cancelButtonText); }

void OkCancelDialogContext::setOkFunction (const std::function<void()>* action)     { setObjectProperty (*this, Ids::okFunctionPointer, action); }
void OkCancelDialogContext::setCancelFunction (const std::function<void()>* action) { setObjectProperty (*this, Ids::cancelFunctionPointer, action); }

std::function<void()> OkCancelDialogContext::copyOkFunction() const      { return copyFunctionFromProperty (tree, Ids::okFunctionPointer); }
std::function<void()> OkCancelDialogContext::copyCancelFunction() const  { return copyFunctionFromProperty (tree, Ids::cancelFunctionPointer); }
