/*
 * Carries the preview action through the tree as an address held in an integer property.
 */
#include "ui/perform/SavePresetDialogContext.h"

#include "ui/model/ObjectProperty.h"

void SavePresetDialogContext::setPreviewFunction (const PreviewFunction* action)
{
    setObjectProperty (*this, Ids::PreviewFunctionPointerProperty, action);
}

SavePresetDialogContext::PreviewFunction SavePresetDialogContext::getPreviewFunction() const
{
    const auto& id = Ids::PreviewFunctionPointerProperty;

    if (! tree.isValid() || ! tree.hasProperty (id))
        return {};

    // Dereferencing copies the function, so the address must still be valid now but is not needed
    // by the returned copy afterwards.
    const auto address = (juce::pointer_sized_int) (juce::int64) tree.getProperty (id);
    return address == 0 ? PreviewFunction() : *reinterpret_cast<const PreviewFunction*> (address);
}
