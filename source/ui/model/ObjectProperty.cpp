/*
 * Stores an object's address as a 64-bit number in a property, and later reads it back to copy the
 * object found there. The number carries no type, so reader and writer must agree on the kind of
 * object behind each id.
 */
#include "ui/model/ObjectProperty.h"

void setObjectProperty (ValueTreeWrapper& wrapper, const juce::Identifier& id, const void* address, bool notifySelf)
{
    wrapper.setInt64 ((juce::int64) reinterpret_cast<juce::pointer_sized_int> (address), id, notifySelf);
}

namespace
{
    const void* addressIn (const juce::ValueTree& tree, const juce::Identifier& id)
    {
        // Without this check a missing property would be read as a number; both it and a stored
        // zero come out as null.
        if (! tree.isValid() || ! tree.hasProperty (id))
            return nullptr;

        return reinterpret_cast<const void*> ((juce::pointer_sized_int) (juce::int64) tree.getProperty (id));
    }
}

std::function<void()> copyFunctionFromProperty (const juce::ValueTree& tree, const juce::Identifier& id)
{
    if (const auto* address = addressIn (tree, id))
        return *static_cast<const std::function<void()>*> (address);

    return {};
}

juce::ValueTree copyTreeFromProperty (const juce::ValueTree& tree, const juce::Identifier& id)
{
    if (const auto* address = addressIn (tree, id))
        return *static_cast<const juce::ValueTree*> (address);

    return {};
}

const juce::Identifier& getValueTreePointerId()
{
    static const juce::Identifier id { "valueTreePointer" };
    return id;
}

void setValueTreePointerProperty (ValueTreeWrapper& wrapper, const juce::ValueTree& tree, bool notifySelf)
{
    setObjectProperty (wrapper, getValueTreePointerId(), &tree, notifySelf);
}
