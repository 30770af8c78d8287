#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>
#include <vector>

/**
    A wrapper of a tree that is an ordered list of entries of one type (seekers, modifiers,
    patterns). It reports changes to its own children only: a change deeper down, inside an entry,
    is not a change of the list. Children of other types (a Compatibility child) are skipped by
    every entry operation.

    The wrapper listens to its tree from construction.
*/
class ChildListWrapper : public ValueTreeWrapper
{
public:
    // Called only when set, and only for direct children of this list's tree.
    std::function<void (juce::ValueTree child)> onChildAdded;
    std::function<void (juce::ValueTree child, int formerIndex)> onChildRemoved;
    std::function<void (int oldIndex, int newIndex)> onChildOrderChanged;

    /** Appends the tree as the last child. */
    void addEntry (juce::ValueTree entry);

    /** Calls the function with every entry, in order. */
    void forEachEntry (const std::function<void (juce::ValueTree)>& visit) const;

    /** The entry at a 0-based position counted over entries only; invalid when there are fewer. */
    juce::ValueTree getEntryAt (int index) const;

    int getNumEntries() const;

    /** Removes the first child of the Compatibility type, if any, then appends the given tree. */
    void replaceCompatibility (juce::ValueTree compatibility);

    /** The first entry for which the predicate holds, else an invalid tree. */
    juce::ValueTree findEntry (const std::function<bool (const juce::ValueTree&)>& matches) const;

    /** Removes every child, entries and others. */
    void clear();

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

protected:
    ChildListWrapper (const juce::Identifier& treeType, const juce::Identifier& entryType);

    /** Removes every child, then appends one entry made from each text, in order. */
    void replaceWithEntries (const std::vector<juce::String>& texts,
                             const std::function<juce::ValueTree (const juce::String&)>& makeEntry);

    const juce::Identifier entryType;
};
