/*
 * Wraps the list of one mode's presets and holds the name ordering behind it. Sorting and ordered
 * insertion share one comparison, so a list filled only by insertChildInNameOrder needs no moves
 * when sorted; both work on any parent tree. The wrapper adds lookups by uuid, name and position,
 * and passes additions, removals and moves of its direct children on to its callbacks.
 */
#include "library/PresetList.h"

#include "library/PresetEntry.h"
#include "shell/ValueTreeHelpers.h"

#include <algorithm>
#include <vector>

namespace
{
    juce::String nameOf (const juce::ValueTree& child)
    {
        return child.getProperty (SharedIds::name).toString();
    }

    // Natural order without case: "Kit 2" comes before "Kit 10", and "bass" and "Bass" rank as
    // equal.
    bool sortsBefore (const juce::String& a, const juce::String& b)
    {
        return a.compareNatural (b, false) < 0;
    }
}

void sortChildrenByName (juce::ValueTree parent)
{
    const auto count = parent.getNumChildren();

    if (count < 2)
        return;

    struct Named
    {
        juce::String name;
        juce::ValueTree child;
    };

    // Each name is read once, not at every comparison.
    std::vector<Named> children;
    children.reserve (static_cast<size_t> (count));

    for (const auto& child : parent)
        children.push_back ({ nameOf (child), child });

    const auto inOrder = [] (const Named& a, const Named& b) { return sortsBefore (a.name, b.name); };

    // The usual case: the entries were put in place as they came, and a check is all it costs.
    if (std::is_sorted (children.begin(), children.end(), inOrder))
        return;

    // Stable, so presets of equal name keep the order they had.
    std::stable_sort (children.begin(), children.end(), inOrder);

    // Moves children one at a time: C, A, B becomes A, C, B and then A, B, C. Listeners see moves,
    // not removals, and must not add or remove children meanwhile, because the search below counts
    // on finding the wanted child.
    for (int index = 0; index < count; ++index)
    {
        const auto& wanted = children[static_cast<size_t> (index)].child;

        if (parent.getChild (index) == wanted)
            continue;

        // Everything before index is in place already, so the wanted child is further on.
        int current = index + 1;

        while (parent.getChild (current) != wanted)
            ++current;

        parent.moveChild (current, index, nullptr);
    }
}

bool sortsBeforeByName (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return sortsBefore (nameOf (a), nameOf (b));
}

int insertChildInNameOrder (juce::ValueTree parent, juce::ValueTree child, int hint)
{
    // Done before the count is read: a child of this same parent would otherwise be counted and
    // compared with itself.
    if (auto oldParent = child.getParent(); oldParent.isValid())
        oldParent.removeChild (child, nullptr);

    const auto name = nameOf (child);
    const auto count = parent.getNumChildren();
    const auto goesBefore = [&] (int index) { return sortsBefore (name, nameOf (parent.getChild (index))); };

    // The place is the first child the name sorts before, or the end. Everything before `low`
    // is known to stay before it, and `high` is the end or a child it goes before.
    if (! juce::isPositiveAndNotGreaterThan (hint, count))
        hint = count;

    int low = 0, high = count;

    if (hint > 0 && goesBefore (hint - 1))
    {
        high = hint - 1;
    }
    else
    {
        // Forward from the hint in doubling steps: the next of a run in name order is found at once.
        low = hint;

        for (int step = 1; low < high; step *= 2)
        {
            // From hint 2 among 20 children with the place at 8, probes 2 and 4 move low to 3 and
            // 5, then probe 8 sets high and leaves 5 to 8 for the halving. The cap at high - 1
            // keeps the probe on an existing child.
            const auto probe = juce::jmin (high - 1, low + step - 1);

            if (goesBefore (probe))
            {
                high = probe;
                break;
            }

            low = probe + 1;
        }
    }

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;

        // An equal name sends the search to the right, so a newcomer lands after its namesakes,
        // where a stable sort would leave it.
        if (goesBefore (middle))
            high = middle;
        else
            low = middle + 1;
    }

    parent.addChild (child, low, nullptr);
    return low;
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
    // The handlers below test their callback before calling it, so a tree message that comes after
    // this reaches nobody.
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
    // Exact match, case included, unlike the ordering; the first of several namesakes is returned.
    for (const auto& child : tree)
        if (child.hasType (PresetEntry::Ids::treeType) && child.getProperty (SharedIds::name).toString() == name)
            return child;

    return {};
}

juce::ValueTree PresetList::getPresetAt (int index) const
{
    // The index counts children of any type, as in removePresetAt; getPresetEntries skips other
    // types, so its positions can differ.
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
    // JUCE reports changes at any depth below the tree; without the parent test, a child added
    // inside a preset would be announced as a new preset.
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
    // Sorting arrives here once per move, whereas putting a listed child back through
    // insertChildInNameOrder shows up as a removal and an addition.
    if (parent == tree && onPresetMoved)
        onPresetMoved (oldIndex, newIndex);
}
