#include "ui/model/SolvaneViewProperties.h"

namespace
{
    int indexIn (const juce::StringArray& values, const juce::String& text)
    {
        return juce::jmax (0, values.indexOf (text, false));
    }

    juce::String valueAt (const juce::StringArray& values, int index)
    {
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

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewName)
    : SolvaneViewProperties()
{
    attachExisting (makeViewPropertiesTree (viewName));
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewName, int transitionIndex)
    : SolvaneViewProperties (viewName)
{
    setTransition (transitionIndex);
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewName, bool transparent)
    : SolvaneViewProperties (viewName, (int) easeBottom, transparent)
{
}

SolvaneViewProperties::SolvaneViewProperties (const juce::String& viewName, int transitionIndex, bool transparent)
    : SolvaneViewProperties (viewName, transitionIndex)
{
    setTransparent (transparent);
}

void SolvaneViewProperties::initialiseNewTree()
{
    setViewName ({});
    setString (getNavigateOutValues()[goBackOnce], Ids::NavigateOut, true);
    setString (getTransitionValues()[easeLeft], Ids::Transition, true);
    setBool (false, Ids::Transparent, true);
    setBool (false, Ids::Home, true);
    setReferenceType ({});
}

juce::String SolvaneViewProperties::getViewName() const     { return getString (Ids::ViewName); }
int SolvaneViewProperties::getNavigateOut() const           { return navigateOutIndexOf (getString (Ids::NavigateOut)); }
int SolvaneViewProperties::getTransition() const            { return transitionIndexOf (getString (Ids::Transition)); }
bool SolvaneViewProperties::getTransparent() const          { return getBool (Ids::Transparent); }
bool SolvaneViewProperties::getHome() const                 { return getBool (Ids::Home); }
juce::Uuid SolvaneViewProperties::getUuid() const           { return juce::Uuid (getString (Ids::Uuid)); }
KiruMode::ModeId SolvaneViewProperties::getMode() const     { return KiruMode::fromName (getString (Ids::Mode)); }

int SolvaneViewProperties::getNavigateOutFromCancel() const
{
    const auto text = getString (Ids::NavigateOutFromCancel);
    return text.isEmpty() ? 0 : navigateOutIndexOf (text);
}

bool SolvaneViewProperties::isPresetReference() const  { return getString (Ids::referenceType) == "PresetEntry"; }
bool SolvaneViewProperties::isSongReference() const    { return getString (Ids::referenceType) == "SongEntry"; }

void SolvaneViewProperties::setViewName (const juce::String& name)   { setString (name, Ids::ViewName, true); }
void SolvaneViewProperties::setTransition (int index)                { setString (valueAt (getTransitionValues(), index), Ids::Transition, true); }
void SolvaneViewProperties::setNavigateOut (int index)               { setString (valueAt (getNavigateOutValues(), index), Ids::NavigateOut, true); }
void SolvaneViewProperties::setNavigateOutFromCancel (int index)     { setString (valueAt (getNavigateOutValues(), index), Ids::NavigateOutFromCancel, true); }
void SolvaneViewProperties::setTransparent (bool transparent)        { setBool (transparent, Ids::Transparent, true); }
void SolvaneViewProperties::setHome (bool home)                      { setBool (home, Ids::Home, true); }

void SolvaneViewProperties::setReferenceType (const juce::String& referenceTypeName)
{
    if (tree.isValid())
        tree.setProperty (Ids::referenceType, referenceTypeName, nullptr);
}

void SolvaneViewProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree.getType() != Ids::treeType)
        return;

    if (property == Ids::ViewName)                      { if (onViewNameChanged)               onViewNameChanged (getViewName()); }
    else if (property == Ids::NavigateOut)              { if (onNavigateOutChanged)            onNavigateOutChanged (getNavigateOut()); }
    else if (property == Ids::NavigateOutFromCancel)    { if (onNavigateOutFromCancelChanged)  onNavigateOutFromCancelChanged (getNavigateOutFromCancel()); }
    else if (property == Ids::Transition)               { if (onTransitionChanged)             onTransitionChanged (getTransition()); }
    else if (property == Ids::Transparent)              { if (onTransparentChanged)            onTransparentChanged (getTransparent()); }
    else if (property == Ids::Home)                     { if (onHomeChanged)                   onHomeChanged (getHome()); }
    else if (property == Ids::Uuid)                     { if (onUuidChanged)                   onUuidChanged (getUuid()); }
    else if (property == Ids::Mode)                     { if (onModeChanged)                   onModeChanged (getMode()); }
}
