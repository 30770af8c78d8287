/*
 * Carries a song name and two callbacks from opener to dialog through a value tree, with the
 * callbacks stored as addresses.
 */
#include "ui/share/OverwriteSongDialogContext.h"

#include "ui/model/ObjectProperty.h"

OverwriteSongDialogContext::OverwriteSongDialogContext()
    : ValueTreeWrapper (Ids::treeType)
{
}

void OverwriteSongDialogContext::initialiseNewTree()
{
    songName.writeDefault (false);
}

void OverwriteSongDialogContext::setOverwriteFunction (const std::function<void()>* function)
{
    // Only the address goes in, so the caller's function object must outlive the dialog's
    // construction.
    setObjectProperty (*this, Ids::overwriteFunctionPointer, function);
}

void OverwriteSongDialogContext::setCancelFunction (const std::function<void()>* function)
{
    setObjectProperty (*this, Ids::cancelFunctionPointer, function);
}

std::function<void()> OverwriteSongDialogContext::copyOverwriteFunction() const
{
    // Returning by value frees the dialog from the lifetime of the opener's object.
    return copyFunctionFromProperty (tree, Ids::overwriteFunctionPointer);
}

std::function<void()> OverwriteSongDialogContext::copyCancelFunction() const
{
    return copyFunctionFromProperty (tree, Ids::cancelFunctionPointer);
}
