#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/**
    The selectable tunings, in a "TuningLibrary" tree of "TuningList" children. Each device
    instance fills one at start-up from the built-in library (makeBuiltInTuningLibraryTree) and
    nothing edits it afterwards. Reports changes of its own children only.

    The wrapper listens to its tree from construction.
*/
class TuningLibrary : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "TuningLibrary" };
    };

    TuningLibrary();

    /** Appends a deep copy of every "TuningList" child of the parsed tree, in order (no undo); other
        children are skipped and the parsed tree is left as it was. */
    void setTree (const juce::ValueTree& parsedLibrary);

    // Called only when set.
    std::function<void (juce::ValueTree list)> onListAdded;
    std::function<void (juce::ValueTree list)> onListRemoved;
    std::function<void (int oldIndex, int newIndex)> onListsReordered;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
};
