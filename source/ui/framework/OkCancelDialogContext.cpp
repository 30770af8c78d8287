/*
 * Carries the texts and the two action addresses of an OK/cancel dialog in a tree. The opener
 * writes them, and the dialog's panel reads them while it is built.
 */
#include "ui/framework/OkCancelDialogContext.h"

#include "ui/model/ObjectProperty.h"

OkCancelDialogContext::OkCancelDialogContext()
    : ValueTreeWrapper (Ids::treeType)
{
}

void OkCancelDialogContext::initialiseNewTree()
{
    // Only the texts get defaults; an address never set reads back as an empty function.
    title.writeDefault (false);
    description.writeDefault (false);
    okButtonText.writeDefault (false);
    cancelButtonText.writeDefault (false);
}

void OkCancelDialogContext::setOkFunction (const std::function<void()>* action)     { setObjectProperty (*this, Ids::okFunctionPointer, action); }
void OkCancelDialogContext::setCancelFunction (const std::function<void()>* action) { setObjectProperty (*this, Ids::cancelFunctionPointer, action); }

std::function<void()> OkCancelDialogContext::copyOkFunction() const      { return copyFunctionFromProperty (tree, Ids::okFunctionPointer); }
std::function<void()> OkCancelDialogContext::copyCancelFunction() const  { return copyFunctionFromProperty (tree, Ids::cancelFunctionPointer); }
