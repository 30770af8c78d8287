/*
 * Wraps the tree that describes a navigation request: the view to open, its transition and the way
 * back. Transition and navigate-out are kept in the tree as words but handled in code as indexes
 * into two fixed lists. The constructors build on each other, so the tree is attached before a
 * setter writes to it. Property changes come back through one listener method, which calls the
 * callback of the property concerned.
 */
#include "ui/model/SolvaneViewProperties.h"

namespace
{
    int indexIn (const juce::StringArray& values, const juce::String& text)
    {
        // indexOf gives -1 for unknown text, which becomes 0, the first value. The match is
        // case-sensitive: "easeBottom" gives 3 as a transition, "easebottom" gives 0.
        return juce::jmax (0, values.indexOf (text, false));
    }

    juce::String valueAt (const juce::StringArray& values, int index)
    {
        // An index out of range falls back to the first word: 7 as a transition gives
        // "noTransition".
        return juce::isPositiveAndBelow (index, values.size()) ? values[index] : values[0];
    }
}

const juce::StringArray& SolvaneViewProperties::getNavigateOutValues()
{
    static const juce::StringArray values { "goBackOnce", "goBackTwice", "dontGoBack" };
    return values;
}

const juce::StringArray& SolvaneViewProperties::getTransitionValues()
{
    // The position is the index callers pass, so reordering the words would change what the
    // existing calls mean.
    static const juce::StringArray values { "noTransition", "easeLeft", "easeRight", "easeBottom", "fade" };
    return values;
}

int navigateOutIndexOf (const juce::String& text)   { return indexIn (SolvaneViewProperties::getNavigateOutValues(), text); }
int transitionIndexOf (const juce::String& text)    { return indexIn (SolvaneViewProperties::getTransitionValues(), text); }

juce::ValueTree makeViewPropertiesTree (const juce::String& viewName)
{
    SolvaneViewProperties properties;
    properties.createNewTree();
    properties.setViewName (viewName);
    // The local wrapper ends here, but the returned handle shares the tree's data and keeps it
    // alive.
    return properties.getTree();
}

//==================================================================================================
SolvaneViewProperties::SolvaneViewProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

SolvaneViewProperties::SolvaneViewProperties (juce::ValueTree descriptor)
    : SolvaneViewProperties()
{
    attachExisting (std::move (descriptor));
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewNameText)
    : SolvaneViewProperties()
{
    attachExisting (makeViewPropertiesTree (viewNameText));
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewNameText, int transitionIndex)
    : SolvaneViewProperties (viewNameText)
{
    setTransition (transitionIndex);
}

// The type of the second argument picks the overload: a bool comes here and takes easeBottom, an
// int is read as a transition.
SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewNameText, bool isTransparent)
    : SolvaneViewProperties (viewNameText, (int) easeBottom, isTransparent)
{
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewNameText, int transitionIndex, bool isTransparent)
    : SolvaneViewProperties (viewNameText, transitionIndex)
{
    setTransparent (isTransparent);
}

void SolvaneViewProperties::initialiseNewTree()
{
    viewName.writeDefault (true);
    navigateOut.writeDefault (true);
    transition.writeDefault (true);
    transparent.writeDefault (true);
    home.writeDefault (true);
    // Gives the new tree an empty reference type; the caller fills it in afterwards when the
    // request refers to an entry.
    setReferenceType ({});
}

int SolvaneViewProperties::getNavigateOut() const    { return navigateOutIndexOf (navigateOut.get()); }
int SolvaneViewProperties::getTransition() const     { return transitionIndexOf (transition.get()); }

int SolvaneViewProperties::getNavigateOutFromCancel() const
{
    const auto text = navigateOutFromCancel.get();
    // Empty text and an unknown word both end as 0, "goBackOnce".
    return text.isEmpty() ? 0 : navigateOutIndexOf (text);
}

void SolvaneViewProperties::setTransition (int index)               { transition.set (valueAt (getTransitionValues(), index), true); }
// The word is stored, not the number: index 1 writes "goBackTwice".
void SolvaneViewProperties::setNavigateOut (int index)              { navigateOut.set (valueAt (getNavigateOutValues(), index), true); }
void SolvaneViewProperties::setNavigateOutFromCancel (int index)    { navigateOutFromCancel.set (valueAt (getNavigateOutValues(), index), true); }

void SolvaneViewProperties::setReferenceType (const juce::String& referenceTypeName)
{
    // Writes to the tree directly, so it checks for a valid tree itself; the null means the change
    // cannot be undone.
    if (tree.isValid())
        tree.setProperty (Ids::referenceType, referenceTypeName, nullptr);
}

void SolvaneViewProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees; those of another type are dropped
    // here.
    if (changedTree.getType() != Ids::treeType)
        return;

    // The callbacks get the index read back from the tree, not the stored word. The last three
    // properties go through dispatch, where the || chain stops at the first one that returns true.
    if (property == Ids::NavigateOut)                   { if (onNavigateOutChanged)            onNavigateOutChanged (getNavigateOut()); }
    else if (property == Ids::NavigateOutFromCancel)    { if (onNavigateOutFromCancelChanged)  onNavigateOutFromCancelChanged (getNavigateOutFromCancel()); }
    else if (property == Ids::Transition)               { if (onTransitionChanged)             onTransitionChanged (getTransition()); }
    else if (property == Ids::Uuid)                     { if (onUuidChanged)                   onUuidChanged (getUuid()); }
    else if (property == Ids::Mode)                     { if (onModeChanged)                   onModeChanged (getMode()); }
    else
        viewName.dispatch (property, onViewNameChanged)
            || transparent.dispatch (property, onTransparentChanged)
            || home.dispatch (property, onHomeChanged);
}
