/*
 * Edits and searches the direct children of one tree as an ordered list, and forwards their
 * changes to the optional callbacks. Reading picks out children of the entry type, while clearing
 * and the change callbacks take in children of other types as well. Edits on an invalid tree do
 * nothing, and none of them can be undone, since no UndoManager is passed.
 */
#include "content/ChildListWrapper.h"

#include "shell/ValueTreeHelpers.h"
#include "content/CompatibilityEntry.h"

ChildListWrapper::ChildListWrapper (const juce::Identifier& treeType, const juce::Identifier& entryTypeId)
    : ValueTreeWrapper (treeType),
      entryType (entryTypeId)
{
    setListening (true);
}

void ChildListWrapper::addEntry (juce::ValueTree entry)
{
    if (tree.isValid())
        tree.appendChild (entry, nullptr);
}

// The loop runs over the live children, so the visitor must not add or remove any.
void ChildListWrapper::forEachEntry (const std::function<void (juce::ValueTree)>& visit) const
{
    for (const auto& child : tree)
        if (child.hasType (entryType))
            visit (child);
}

juce::ValueTree ChildListWrapper::getEntryAt (int index) const
{
    int counter = 0;

    for (const auto& child : tree)
    {
        if (! child.hasType (entryType))
            continue;

        // The counter moves on entries only: with children entry, Compatibility, entry, index 1
        // gives the third child. A negative index never matches and ends in the invalid tree.
        if (counter == index)
            return child;

        ++counter;
    }

    return {};
}

int ChildListWrapper::getNumEntries() const
{
    int count = 0;
    forEachEntry ([&count] (juce::ValueTree) { ++count; });
    return count;
}

void ChildListWrapper::replaceCompatibility (juce::ValueTree compatibility)
{
    if (! tree.isValid())
        return;

    if (auto existing = tree.getChildWithName (CompatibilityEntry::Ids::treeType); existing.isValid())
        tree.removeChild (existing, nullptr);

    tree.appendChild (compatibility, nullptr);
}

juce::ValueTree ChildListWrapper::findEntry (const std::function<bool (const juce::ValueTree&)>& matches) const
{
    return findFirstChild (tree, [this, &matches] (juce::ValueTree child)
    {
        return child.hasType (entryType) && matches (child);
    });
}

void ChildListWrapper::replaceWithEntries (const std::vector<juce::String>& texts,
                                           const std::function<juce::ValueTree (const juce::String&)>& makeEntry)
{
    if (! tree.isValid())
        return;

    // This drops a Compatibility child too, so one that is still wanted has to be added again
    // afterwards.
    clear();

    for (const auto& text : texts)
        tree.appendChild (makeEntry (text), nullptr);
}

void ChildListWrapper::clear()
{
    if (tree.isValid())
        tree.removeAllChildren (nullptr);
}

void ChildListWrapper::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // ValueTree listeners also hear of changes in subtrees; comparing the parent keeps those out.
    if (parent == tree && onChildAdded)
        onChildAdded (child);
}

void ChildListWrapper::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (parent == tree && onChildRemoved)
        onChildRemoved (child, formerIndex);
}

void ChildListWrapper::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent == tree && onChildOrderChanged)
        onChildOrderChanged (oldIndex, newIndex);
}
