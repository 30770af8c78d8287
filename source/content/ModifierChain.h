#pragma once

#include "content/ChildListWrapper.h"
#include "shell/TreeProperty.h"

#include <vector>

/**
    The file form of one chain of modifiers, in a "ModifierChain" tree: its chainIndex, its
    "ModifierEntry" children in the order they were added, and one "Compatibility" child after them.
    Entries whose modifierUuid is the excluded one count as entries but not as active entries, and
    their records are not collected.
*/
class ModifierChain : public ChildListWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType   { "ModifierChain" };
        static inline const juce::Identifier chainIndex { "chainIndex" };
    };

    ModifierChain();

    int getChainIndex() const                   { return chainIndex.get(); }
    void setChainIndex (int chain)              { chainIndex.set (chain, true); }

    /** Removes the first Compatibility child, then appends the given one after the entries. */
    void setCompatibility (juce::ValueTree compatibility)  { replaceCompatibility (std::move (compatibility)); }

    juce::ValueTree getEntry (int index) const              { return getEntryAt (index); }
    /** The first entry of that priority, else an invalid tree. */
    juce::ValueTree getEntryByPriority (int priority) const;
    int getNumActiveEntries() const;
    /** The modifierData of every entry that is not excluded, in order. */
    std::vector<juce::String> getModifierData() const;

protected:
    /** chainIndex 0 and a Compatibility child of version 1.0. */
    void initialiseNewTree() override;

private:
    TreeProperty<int> chainIndex { *this, Ids::chainIndex, 0 };
};
