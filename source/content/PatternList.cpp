/*
 * Keeps a preset's patterns at twelve or more and reads or empties them in bulk. Both binding
 * hooks call the same fill loop, which counts the children first and so does nothing on a list
 * that is already full.
 */
#include "content/PatternList.h"

#include "content/PatternEntry.h"
#include "content/TuningEntry.h"

PatternList::PatternList()
    : ChildListWrapper (Ids::treeType, PatternEntry::Ids::treeType)
{
}

juce::ValueTree PatternList::createDefaultTree()
{
    PatternList list;
    list.createNewTree();
    return list.getTree();
}

void PatternList::clearAll()
{
    for (auto child : tree)
    {
        PatternEntry pattern;
        pattern.attachExisting (child);
        pattern.setPatternData ({});
        pattern.setPatternDuration (0);
    }
}

std::vector<std::pair<int, juce::String>> PatternList::collect (const TuningEntry& targetTuning) const
{
    std::vector<std::pair<int, juce::String>> patterns;
    // An unbound target has an invalid tree without this type, so the data then passes through
    // unchanged.
    const bool retune = targetTuning.getTree().hasType (TuningEntry::Ids::treeType);

    for (const auto& child : tree)
    {
        PatternEntry pattern;
        pattern.attachExisting (child);

        auto data = pattern.getPatternData();

        if (retune)
            data = targetTuning.retunePatternData (data, pattern.getTuningEntry());

        patterns.emplace_back (pattern.getPatternDuration(), data);
    }

    return patterns;
}

void PatternList::initialiseNewTree()
{
    fillUpToTwelve();
}

void PatternList::treeAttached()
{
    fillUpToTwelve();
}

void PatternList::fillUpToTwelve()
{
    // A list of 9 gains 3 patterns, while one of 14 never enters the loop.
    while (tree.getNumChildren() < numPatterns)
        tree.appendChild (PatternEntry::create ({}, {}), nullptr);
}
