/*
 * Builds the default content of a chain's tree and answers queries on its entries. Counting and
 * collecting are delegated to ModifierEntries, so both apply the same exclusion test.
 */
#include "content/ModifierChain.h"

#include "content/CompatibilityEntry.h"
#include "content/ModifierEntries.h"
#include "content/ModifierEntry.h"

ModifierChain::ModifierChain()
    : ChildListWrapper (Ids::treeType, ModifierEntry::Ids::treeType)
{
}

juce::ValueTree ModifierChain::getEntryByPriority (int priority) const
{
    return findEntry ([priority] (const juce::ValueTree& entry)
    {
        // A missing prioIndex reads as 0, so such an entry matches priority 0.
        return static_cast<int> (entry.getProperty (ModifierEntry::Ids::prioIndex)) == priority;
    });
}

int ModifierChain::getNumActiveEntries() const
{
    return ModifierEntries::countActive (*this);
}

std::vector<juce::String> ModifierChain::getModifierData() const
{
    return ModifierEntries::collectActiveRecords (*this);
}

void ModifierChain::initialiseNewTree()
{
    chainIndex.writeDefault (true);
    tree.appendChild (CompatibilityEntry::create(), nullptr);
}
