/*
 * Builds and watches one pattern's tree. The create method works through a temporary wrapper and
 * returns only the tree, which outlives it because a juce::ValueTree is a reference-counted
 * handle.
 */
#include "content/PatternEntry.h"

#include "content/TuningEntry.h"

PatternEntry::PatternEntry()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree PatternEntry::create (const juce::String& nameText, const juce::String& data)
{
    PatternEntry entry;
    entry.createNewTree();
    entry.setName (nameText);
    entry.setPatternData (data);
    entry.patternDuration.writeDefault (true);
    return entry.getTree();
}

juce::ValueTree PatternEntry::getTuningEntry() const
{
    return tree.getChildWithName (TuningEntry::Ids::treeType);
}

// Each dispatch is tried only while those before it returned false.
void PatternEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The tuning child has a "name" of its own.
    if (changedTree == tree)
        name.dispatch (property, onNameChanged)
            || patternData.dispatch (property, onPatternDataChanged)
            || patternDuration.dispatch (property, onPatternDurationChanged);
}

void PatternEntry::initialiseNewTree()
{
    name.writeDefault (true);
    // The null undo manager keeps this step out of any undo history.
    tree.appendChild (TuningEntry::createPercussion (TuningEntry::tonalType), nullptr);
}
