#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    One list of selectable tunings of the tuning library, in a "TuningList" tree: a category
    ("percussion" or "tonal" in the built-in library), whether a key can be chosen, and the
    "TuningEntry" children. Reports changes of its own children only.

    The wrapper listens to its tree from construction.
*/
class TuningList : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType     { "TuningList" };
        static inline const juce::Identifier category     { "category" };
        static inline const juce::Identifier keySelection { "keySelection" };
    };

    TuningList();

    /** In the library, the first list of that category, and in it the first entry of that name
        (exact, case-sensitive); invalid when either is missing. */
    static juce::ValueTree findEntry (const juce::ValueTree& library, const juce::String& category,
                                      const juce::String& name);

    juce::String getCategory() const                    { return category.get(); }
    void setCategory (const juce::String& text)         { category.set (text, true); }
    bool getKeySelection() const                        { return keySelection.get(); }
    void setKeySelection (bool canSelectKey)            { keySelection.set (canSelectKey, true); }

    // Called only when set.
    std::function<void (const juce::String&)> onCategoryChanged;
    std::function<void (bool)> onKeySelectionChanged;
    std::function<void (juce::ValueTree entry)> onEntryAdded;
    std::function<void (juce::ValueTree entry)> onEntryRemoved;
    std::function<void (int oldIndex, int newIndex)> onEntriesReordered;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> category { *this, Ids::category };
    TreeProperty<bool> keySelection     { *this, Ids::keySelection, false };
};
