#pragma once

#include "content/ChildListWrapper.h"

#include <utility>
#include <vector>

class TuningEntry;

/**
    A preset's twelve patterns, as "PatternEntry" children of a "PatternList" tree. Binding a list
    with fewer than twelve appends empty patterns up to twelve; longer lists are left alone.
*/
class PatternList : public ChildListWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "PatternList" };
    };

    static constexpr int numPatterns = 12;

    PatternList();

    /** A new parentless list of twelve empty patterns. */
    static juce::ValueTree createDefaultTree();

    /** Empties every pattern's data and duration; names and tunings stay. */
    void clearAll();

    /** (duration, data) of every pattern, in order. With a bound target tuning the data is carried
        into it from the pattern's own tuning (TuningEntry::retunePatternData); otherwise, or for
        a pattern without a tuning, it is returned as stored. */
    std::vector<std::pair<int, juce::String>> collect (const TuningEntry& targetTuning) const;

protected:
    void initialiseNewTree() override;
    void treeAttached() override;

private:
    void fillUpToTwelve();
};
