/*
 * Copies parsed tuning lists into the library's own tree and passes changes of its direct children
 * on to the callbacks that are set.
 */
#include "content/TuningLibrary.h"

#include "content/TuningList.h"

TuningLibrary::TuningLibrary()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

void TuningLibrary::setTree (const juce::ValueTree& parsedLibrary)
{
    if (! tree.isValid())
        return;

    // The copy is needed because a ValueTree node can have only one parent, and the original still
    // belongs to the parsed tree.
    for (const auto& child : parsedLibrary)
        if (child.hasType (TuningList::Ids::treeType))
            tree.appendChild (child.createCopy(), nullptr);
}

void TuningLibrary::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree && onListAdded)
        onListAdded (child);
}

void TuningLibrary::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == tree && onListRemoved)
        onListRemoved (child);
}

void TuningLibrary::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent == tree && onListsReordered)
        onListsReordered (oldIndex, newIndex);
}
