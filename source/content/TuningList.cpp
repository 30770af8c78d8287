/*
 * Looks up a tuning entry by category and name, gives a new list its default properties, and
 * passes changes of the list's own properties and children on to the callbacks that are set.
 */
#include "content/TuningList.h"

#include "content/TuningEntry.h"

TuningList::TuningList()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree TuningList::findEntry (const juce::ValueTree& library, const juce::String& wantedCategory,
                                       const juce::String& name)
{
    for (const auto& list : library)
    {
        if (! list.hasType (Ids::treeType) || list.getProperty (Ids::category).toString() != wantedCategory)
            continue;

        for (const auto& entry : list)
            if (entry.hasType (TuningEntry::Ids::treeType) && TuningEntry::getName (entry) == name)
                return entry;

        // The search ends with the first list of the category, even when it lacks the name; a
        // later list of the same category is not looked at.
        return {};
    }

    return {};
}

void TuningList::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // Property changes of the child entries arrive here too, as a ValueTree listener hears its
    // whole sub-tree.
    if (changedTree != tree)
        return;

    category.dispatch (property, onCategoryChanged) || keySelection.dispatch (property, onKeySelectionChanged);
}

void TuningList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree && onEntryAdded)
        onEntryAdded (child);
}

void TuningList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == tree && onEntryRemoved)
        onEntryRemoved (child);
}

void TuningList::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent == tree && onEntriesReordered)
        onEntriesReordered (oldIndex, newIndex);
}

void TuningList::initialiseNewTree()
{
    category.writeDefault (true);
    keySelection.writeDefault (true);
}
