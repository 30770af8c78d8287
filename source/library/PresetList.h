#pragma once

#include "shell/TreeProperty.h"

#include <functional>

class PresetEntry;

/**
    The presets of one play mode: a "PresetList" tree whose "mode" holds the mode's plural name
    and whose children are the "PresetEntry" trees themselves (shared, not copies), in name order
    after each sort. Presets are identified by their "uuid" text.

    The callbacks are called only when set, while the wrapper listens to its tree, synchronously
    inside the change that raised them.
*/
class PresetList : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType   { "PresetList" };
        static inline const juce::Identifier mode       { "mode" };
    };

    PresetList();
    /** Binds to the tree or its first "PresetList" child; creates nothing. */
    explicit PresetList (juce::ValueTree listTree);
    ~PresetList() override;

    /** A new parentless list for the mode name. */
    static juce::ValueTree create (const juce::String& modeName);

    juce::String getMode() const                        { return mode.get(); }
    void setMode (const juce::String& modeName)         { mode.set (modeName, true); }

    juce::ValueTree findByUuid (const juce::Uuid& uuid) const;
    bool containsUuid (const juce::Uuid& uuid) const    { return findByUuid (uuid).isValid(); }
    /** The entry is bound and its uuid is in the list. */
    bool contains (const PresetEntry& entry) const;
    /** The first "PresetEntry" child with exactly this name (case counts). */
    juce::ValueTree findByName (const juce::String& name) const;
    juce::ValueTree getPresetAt (int index) const;
    int getNumPresets() const                           { return tree.getNumChildren(); }

    void addPreset (juce::ValueTree preset)             { tree.appendChild (preset, nullptr); }
    void removePresetAt (int index);
    void removePresetByUuid (const juce::Uuid& uuid);
    /** Visits each child in order until the function returns false. */
    void forEachPreset (std::function<bool (juce::ValueTree)> visit) const;

    /** Natural order of the names, ignoring case; presets of equal names in any order. */
    void sortByName();

    /** Every "PresetEntry" child of the tree, in child order (any tree: a list, the device tree). */
    static juce::Array<juce::ValueTree> getPresetEntries (const juce::ValueTree& parent);

    std::function<void (const juce::String&)> onModeChanged;
    std::function<void (juce::ValueTree)> onPresetAdded;
    std::function<void (juce::ValueTree)> onPresetRemoved;
    std::function<void (int, int)> onPresetMoved;

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

protected:
    void initialiseNewTree() override                   { mode.set ({}, false); }

private:
    TreeProperty<juce::String> mode { *this, Ids::mode };
};

/** Sorts a tree's children by their "name" in natural order, ignoring case, moving each child at
    most once without undo; children already in that order are not moved, and children of equal
    names keep their order. The preset lists and the song library share it. */
void sortChildrenByName (juce::ValueTree parent);

/** Whether `a` goes before `b` in the order of sortChildrenByName (natural order of the names,
    ignoring case). */
bool sortsBeforeByName (const juce::ValueTree& a, const juce::ValueTree& b);

/** Adds the child (taken from any parent it has) to a tree whose children are in the order of
    sortChildrenByName, after the last child whose name does not sort after its own, without undo,
    and returns the index it went to. A search that starts at `hint` (the end when it is out of
    range): where the previous of a run of children in name order went, plus one, so that each of
    them costs a comparison or two whatever the number of children; in a tree out of order the place
    is merely somewhere. */
int insertChildInNameOrder (juce::ValueTree parent, juce::ValueTree child, int hint = -1);
