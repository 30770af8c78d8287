/*
 * Builds the child trees of a new kit, or binds the member wrappers to the children of an existing
 * one. Both paths identify drums and cymbals by type plus index, so the numbers written by
 * initialiseNewTree are the ones treeAttached searches for.
 */
#include "device/KiruKitPatch.h"

#include "shell/SharedIds.h"

#include <optional>

namespace
{
    // A new child of the kit: the wrapper makes its own tree with defaults, then the kit numbers it.
    void createChild (ValueTreeWrapper& child, juce::ValueTree kit, std::optional<int> index)
    {
        // The index is set before the child joins the kit, so a listener on the kit sees it
        // already numbered. A juce::ValueTree is a shared handle, so appending to the by-value kit
        // changes the caller's tree.
        child.attachOrCreate ({});

        if (index.has_value())
            child.getTree().setProperty (SharedIds::index, *index, nullptr);

        if (kit.isValid())
            kit.appendChild (child.getTree(), nullptr);
    }

    // The first match wins if two children share type and index; an invalid tree means none was
    // found.
    juce::ValueTree findChild (const juce::ValueTree& kit, const juce::Identifier& type, int index)
    {
        for (const auto& child : kit)
            if (child.hasType (type) && ValueTreeWrapper::readValue<int> (child, SharedIds::index) == index)
                return child;

        return {};
    }
}

KiruKitPatch::KiruKitPatch()
    : ValueTreeWrapper (Ids::treeType)
{
}

KiruKitPatch::~KiruKitPatch() = default;

void KiruKitPatch::initialiseNewTree()
{
    for (int i = 0; i < numDrums; ++i)
        createChild (getDrum (i), tree, i);

    for (int j = 0; j < numCymbals; ++j)
        createChild (getCymbal (j), tree, j);

    createChild (shaker, tree, std::nullopt);
}

void KiruKitPatch::treeAttached()
{
    for (int i = 0; i < numDrums; ++i)
        if (auto child = findChild (tree, KiruDrumPatch::Ids::treeType, i); child.isValid())
            getDrum (i).attachExisting (child);

    for (int j = 0; j < numCymbals; ++j)
        if (auto child = findChild (tree, KiruCymbalPatch::Ids::treeType, j); child.isValid())
            getCymbal (j).attachExisting (child);

    if (auto child = tree.getChildWithName (KiruShakerPatch::Ids::treeType); child.isValid())
        shaker.attachExisting (child);
}
