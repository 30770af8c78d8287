#include "content/ModifierMetricOut.h"

ModifierMetricOut::ModifierMetricOut()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree ModifierMetricOut::create (int index, const juce::String& length, const juce::String& stride,
                                           const juce::String& curve)
{
    ModifierMetricOut output;
    output.createNewTree();
    output.setIndex (index);
    output.setLength (length);
    output.setStride (stride);
    output.setCurve (curve);
    return output.getTree();
}

int ModifierMetricOut::getIndex() const             { return getInt (Ids::index); }
juce::String ModifierMetricOut::getLength() const   { return getString (Ids::length); }
juce::String ModifierMetricOut::getStride() const   { return getString (Ids::stride); }
juce::String ModifierMetricOut::getCurve() const    { return getString (Ids::curve); }

void ModifierMetricOut::setIndex (int index)                    { setInt (index, Ids::index, true); }
void ModifierMetricOut::setLength (const juce::String& length)  { setString (length, Ids::length, true); }
void ModifierMetricOut::setStride (const juce::String& stride)  { setString (stride, Ids::stride, true); }
void ModifierMetricOut::setCurve (const juce::String& curve)    { setString (curve, Ids::curve, true); }

void ModifierMetricOut::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::index)
    {
        if (onIndexChanged)
            onIndexChanged (getIndex());
    }
    else if (property == Ids::length)   callWithText (onLengthChanged, *this, property);
    else if (property == Ids::stride)   callWithText (onStrideChanged, *this, property);
    else if (property == Ids::curve)    callWithText (onCurveChanged, *this, property);
}

void ModifierMetricOut::initialiseNewTree()
{
    setIndex (0);
    setLength ("default");
    setStride ("default");
    setCurve ("linear");
}
