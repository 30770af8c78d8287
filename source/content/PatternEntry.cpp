#include "content/PatternEntry.h"

#include "content/TuningEntry.h"

PatternEntry::PatternEntry()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree PatternEntry::create (const juce::String& name, const juce::String& patternData)
{
    PatternEntry entry;
    entry.createNewTree();
    entry.setName (name);
    entry.setPatternData (patternData);
    entry.setPatternDuration (0);
    return entry.getTree();
}

juce::String PatternEntry::getName() const          { return getString (Ids::name); }
juce::String PatternEntry::getPatternData() const   { return getString (Ids::patternData); }
int PatternEntry::getPatternDuration() const        { return getInt (Ids::patternDuration); }

void PatternEntry::setName (const juce::String& name)           { setString (name, Ids::name, true); }
void PatternEntry::setPatternData (const juce::String& base64)  { setString (base64, Ids::patternData, true); }
void PatternEntry::setPatternDuration (int duration)            { setInt (duration, Ids::patternDuration, true); }

juce::ValueTree PatternEntry::getTuningEntry() const
{
    return tree.getChildWithName (TuningEntry::Ids::treeType);
}

void PatternEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The tuning child has a "name" of its own.
    if (changedTree != tree)
        return;

    if (property == Ids::name)
    {
        if (onNameChanged) onNameChanged (getName());
    }
    else if (property == Ids::patternData)
    {
        if (onPatternDataChanged) onPatternDataChanged (getPatternData());
    }
    else if (property == Ids::patternDuration)
    {
        if (onPatternDurationChanged) onPatternDurationChanged (getPatternDuration());
    }
}

void PatternEntry::initialiseNewTree()
{
    setName ({});
    tree.appendChild (TuningEntry::createPercussion (TuningEntry::tonalType), nullptr);
}
