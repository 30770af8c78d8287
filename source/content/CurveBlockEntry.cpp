/*
 * Keeps a name and a block of data text in one tree, for derived types that supply the property id
 * and the defaults.
 */
#include "content/CurveBlockEntry.h"

CurveBlockEntry::CurveBlockEntry (const juce::Identifier& treeType, const juce::Identifier& dataPropertyId,
                                  juce::String defaultNameText, std::function<juce::String()> defaultDataMaker)
    : ValueTreeWrapper (treeType),
      dataProperty (dataPropertyId),
      defaultName (std::move (defaultNameText)),
      defaultData (std::move (defaultDataMaker))
{
    setListening (true);
}

juce::ValueTree CurveBlockEntry::createFilled (const juce::String& nameText, const juce::String& dataText)
{
    createNewTree();

    // Empty data selects the default name and block together, so a caller's name never labels
    // default data.
    if (dataText.isEmpty())
    {
        setName (defaultName);
        setData (defaultData());
    }
    else
    {
        setName (nameText);
        setData (dataText);
    }

    return tree;
}

void CurveBlockEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The || stops at the first dispatch that returns true, so data is tried only when name did
    // not take the change.
    if (changedTree == tree)
        name.dispatch (property, onNameChanged) || data.dispatch (property, onDataChanged);
}

void CurveBlockEntry::initialiseNewTree()
{
    setName ({});
    setData (defaultData());
}
