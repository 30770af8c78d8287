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
    for (const auto& child : tree)
    {
        if (child.hasType (entryType)
            && static_cast<int> (child.getProperty (ModifierEntry::Ids::chainIndex)) == chainIndex
            && static_cast<int> (child.getProperty (ModifierEntry::Ids::prioIndex)) == prioIndex)
            return child;
    }

    return {};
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
    if (! tree.isValid())
        return;

    clear();

    for (const auto& record : records)
    {
        ModifierEntry entry;
        entry.createNewTree();
        entry.setModifierData (record);
        tree.appendChild (entry.getTree(), nullptr);
    }
}
