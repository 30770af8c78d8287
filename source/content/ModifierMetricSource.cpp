#include "content/ModifierMetricSource.h"

ModifierMetricSource::ModifierMetricSource()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree ModifierMetricSource::create (int index, const juce::String& type, const juce::String& length,
                                              const juce::String& stride, const juce::String& gain)
{
    ModifierMetricSource source;
    source.createNewTree();
    source.setIndex (index);
    source.setSourceType (type);
    source.setLength (length);
    source.setStride (stride);
    source.setGain (gain);
    return source.getTree();
}

int ModifierMetricSource::getIndex() const                  { return getInt (Ids::index); }
juce::String ModifierMetricSource::getSourceType() const    { return getString (Ids::type); }
juce::String ModifierMetricSource::getLength() const        { return getString (Ids::length); }
juce::String ModifierMetricSource::getStride() const        { return getString (Ids::stride); }
juce::String ModifierMetricSource::getGain() const          { return getString (Ids::gain); }

void ModifierMetricSource::setIndex (int index)                         { setInt (index, Ids::index, true); }
void ModifierMetricSource::setSourceType (const juce::String& sourceType) { setString (sourceType, Ids::type, true); }
void ModifierMetricSource::setLength (const juce::String& length)       { setString (length, Ids::length, true); }
void ModifierMetricSource::setStride (const juce::String& stride)       { setString (stride, Ids::stride, true); }
void ModifierMetricSource::setGain (const juce::String& gain)           { setString (gain, Ids::gain, true); }

void ModifierMetricSource::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::type)          callWithText (onTypeChanged, *this, property);
    else if (property == Ids::length)   callWithText (onLengthChanged, *this, property);
    else if (property == Ids::stride)   callWithText (onStrideChanged, *this, property);
    else if (property == Ids::gain)     callWithText (onGainChanged, *this, property);
}

void ModifierMetricSource::initialiseNewTree()
{
    setIndex (0);
    setSourceType ("none");
    setLength ("default");
    setStride ("default");
    setGain ("default");
}
