#include "library/PresetList.h"

#include "library/PresetEntry.h"
#include "shell/ValueTreeHelpers.h"

#include <algorithm>
#include <vector>

void sortChildrenByName (juce::ValueTree parent)
{
    if (parent.getNumChildren() < 2)
        return;

    std::vector<juce::ValueTree> children;
    for (const auto& child : parent)
        children.push_back (child);

    std::sort (children.begin(), children.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        return a.getProperty (SharedIds::name).toString()
                .compareNatural (b.getProperty (SharedIds::name).toString(), false) < 0;
    });

    for (int index = 0; index < (int) children.size(); ++index)
    {
        const auto current = parent.indexOf (children[(size_t) index]);

        if (current != index)
            parent.moveChild (current, index, nullptr);
    }
}

//==================================================================================================
PresetList::PresetList()
    : ValueTreeWrapper (Ids::treeType)
{
}

PresetList::PresetList (juce::ValueTree listTree)
    : PresetList()
{
    attachExisting (listTree);
}

PresetList::~PresetList()
{
    onModeChanged = nullptr;
    onPresetAdded = nullptr;
    onPresetRemoved = nullptr;
    onPresetMoved = nullptr;
}

juce::ValueTree PresetList::create (const juce::String& modeName)
{
    PresetList list;
    list.attachOrCreate ({});
    list.setMode (modeName);
    return list.getTree();
}

juce::ValueTree PresetList::findByUuid (const juce::Uuid& uuid) const
{
    return findChildByUuid (uuid);
}

bool PresetList::contains (const PresetEntry& entry) const
{
    return entry.getTree().hasType (PresetEntry::Ids::treeType) && containsUuid (entry.getUuid());
}

juce::ValueTree PresetList::findByName (const juce::String& name) const
{
    for (const auto& child : tree)
        if (child.hasType (PresetEntry::Ids::treeType) && child.getProperty (SharedIds::name).toString() == name)
            return child;

    return {};
}

juce::ValueTree PresetList::getPresetAt (int index) const
{
    return juce::isPositiveAndBelow (index, tree.getNumChildren()) ? tree.getChild (index) : juce::ValueTree();
}

void PresetList::removePresetAt (int index)
{
    if (juce::isPositiveAndBelow (index, tree.getNumChildren()))
        tree.removeChild (index, nullptr);
}

void PresetList::removePresetByUuid (const juce::Uuid& uuid)
{
    if (auto preset = findByUuid (uuid); preset.isValid())
        tree.removeChild (preset, nullptr);
}

void PresetList::forEachPreset (std::function<bool (juce::ValueTree)> visit) const
{
    if (visit && tree.isValid())
        forEachChild (tree, std::move (visit));
}

void PresetList::sortByName()
{
    sortChildrenByName (tree);
}

juce::Array<juce::ValueTree> PresetList::getPresetEntries (const juce::ValueTree& parent)
{
    juce::Array<juce::ValueTree> presets;

    for (const auto& child : parent)
        if (child.hasType (PresetEntry::Ids::treeType))
            presets.add (child);

    return presets;
}

//==================================================================================================
void PresetList::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Ids::mode && onModeChanged)
        onModeChanged (getMode());
}

void PresetList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree && onPresetAdded)
        onPresetAdded (child);
}

void PresetList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == tree && onPresetRemoved)
        onPresetRemoved (child);
}

void PresetList::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent == tree && onPresetMoved)
        onPresetMoved (oldIndex, newIndex);
}
