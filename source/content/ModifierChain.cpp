#include "content/ModifierChain.h"

#include "content/CompatibilityEntry.h"
#include "content/ModifierEntries.h"
#include "content/ModifierEntry.h"

ModifierChain::ModifierChain()
    : ChildListWrapper (Ids::treeType, ModifierEntry::Ids::treeType)
{
}

int ModifierChain::getChainIndex() const        { return getInt (Ids::chainIndex); }
void ModifierChain::setChainIndex (int chain)   { setInt (chain, Ids::chainIndex, true); }

juce::ValueTree ModifierChain::getEntryByPriority (int priority) const
{
    return findEntry ([priority] (const juce::ValueTree& entry)
    {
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
    setChainIndex (0);
    tree.appendChild (CompatibilityEntry::create(), nullptr);
}
