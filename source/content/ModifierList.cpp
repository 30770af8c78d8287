/*
 * Gives the modifier list its read and write access: counts and records come from ModifierEntries,
 * which is handed the list itself, and writing swaps in new entry trees.
 */
#include "content/ModifierList.h"

#include "content/ModifierEntries.h"
#include "content/ModifierEntry.h"

ModifierList::ModifierList()
    : ChildListWrapper (Ids::treeType, ModifierEntry::Ids::treeType)
{
}

juce::ValueTree ModifierList::create()
{
    return juce::ValueTree (Ids::treeType);
}

juce::ValueTree ModifierList::getEntry (int chainIndex, int prioIndex) const
{
    return findEntry ([chainIndex, prioIndex] (const juce::ValueTree& entry)
    {
        // A missing property converts to 0, so an entry lacking both indices matches chain 0,
        // priority 0.
        return static_cast<int> (entry.getProperty (ModifierEntry::Ids::chainIndex)) == chainIndex
            && static_cast<int> (entry.getProperty (ModifierEntry::Ids::prioIndex)) == prioIndex;
    });
}

int ModifierList::getNumActiveEntries() const
{
    return ModifierEntries::countActive (*this);
}

std::vector<juce::String> ModifierList::getModifierData() const
{
    return ModifierEntries::collectActiveRecords (*this);
}

void ModifierList::setFromModifierData (const std::vector<juce::String>& records)
{
    replaceWithEntries (records, [] (const juce::String& record)
    {
        // The wrapper is a temporary; the tree it returns is reference-counted and outlives it.
        ModifierEntry entry;
        entry.createNewTree();
        entry.setModifierData (record);
        return entry.getTree();
    });
}
