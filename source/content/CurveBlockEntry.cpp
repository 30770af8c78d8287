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

juce::String CurveBlockEntry::getName() const            { return getString (Ids::name); }
void CurveBlockEntry::setName (const juce::String& name) { setString (name, Ids::name, true); }

juce::String CurveBlockEntry::getData() const               { return getString (dataProperty); }
void CurveBlockEntry::setData (const juce::String& base64)  { setString (base64, dataProperty, true); }

juce::ValueTree CurveBlockEntry::createFilled (const juce::String& name, const juce::String& data)
{
    createNewTree();

    if (data.isEmpty())
    {
        setName (defaultName);
        setData (defaultData());
    }
    else
    {
        setName (name);
        setData (data);
    }

    return tree;
}

void CurveBlockEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::name)
    {
        if (onNameChanged)
            onNameChanged (getName());
    }
    else if (property == dataProperty)
    {
        if (onDataChanged)
            onDataChanged (getData());
    }
}

void CurveBlockEntry::initialiseNewTree()
{
    setName ({});
    setData (defaultData());
}
